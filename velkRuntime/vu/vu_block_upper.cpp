// Upper halves of decoded records: an evaluation form (the result into a
// VuUpperResult, nothing written) and three write forms (evaluate, queue the
// flag write four cycles ahead, write the value into the register, its
// shadow copy or ACC). The arithmetic is the reference path's.

#include "vu_block_runner.h"
#include "vu_float.h"

namespace {

void VU_JIT_CALL evaluateFmac(const VuInstruction& r, VuRegisterBlock& regs, VuUpperResult& out) {
  executeUpperOp(r.fmac, regs.vf, regs.acc, regs.q, regs.i, out);
}

void VU_JIT_CALL evaluatePlain(const VuInstruction& r, VuRegisterBlock& regs, VuUpperResult& out) {
  out.value = evaluateVuPlainOp(r.plain, regs.vf, regs.i);
  out.mac = out.status = out.stickyExtra = 0;
}

template <VuResultMode Mode, bool Fmac>
void VU_JIT_CALL writeUpper(const VuInstruction& r, VuRegisterBlock& regs, VuBlockRunState& run, VuBlockRunContext&) {
  VuUpperResult result;
  if constexpr (Fmac)
    evaluateFmac(r, regs, result);
  else
    evaluatePlain(r, regs, result);
  if (r.flagWrites)
    vuFlagSlotFor(run, run.cycle + static_cast<uint64_t>(r.issueCycle), 0) = {result.mac, result.status,
                                                                            result.stickyExtra, 0, 3, {}};
  if constexpr (Mode == kResultNow)
    regs.vf[r.resultReg] = mergeLanes(regs.vf[r.resultReg], result.value, r.resultLanes);
  else if constexpr (Mode == kResultShadow)
    run.shadowVf[r.resultReg] = mergeLanes(run.shadowVf[r.resultReg], result.value, r.resultLanes);
  else
    regs.acc = mergeLanes(regs.acc, result.value, r.resultLanes);
}

}  // namespace

void* selectVuUpperHandler(const VuPairTiming& timing, VuUpperVariant variant) {
  const bool fmac = timing.upperKind == 2;
  if (!fmac && timing.upperKind != 3) return nullptr;
  switch (variant) {
    case VuUpperVariant::Evaluate:
      return reinterpret_cast<void*>(fmac ? &evaluateFmac : &evaluatePlain);
    case VuUpperVariant::WriteNow:
      return reinterpret_cast<void*>(fmac ? &writeUpper<kResultNow, true> : &writeUpper<kResultNow, false>);
    case VuUpperVariant::WriteShadow:
      return reinterpret_cast<void*>(fmac ? &writeUpper<kResultShadow, true> : &writeUpper<kResultShadow, false>);
    case VuUpperVariant::WriteAcc:
      return reinterpret_cast<void*>(fmac ? &writeUpper<kResultAcc, true> : &writeUpper<kResultAcc, false>);
  }
  return nullptr;
}
