// executeDecodedBlock: a block's records in order, each pair as the decoder
// fixed it: the retire events due before it, the upper half (written at once
// by its handler, or evaluated first and written after the lower half so the
// lower half reads the old registers), the lower half, the branch view of
// VI, and the pc at branches and at the block's end. Compiled blocks do
// exactly these steps.

#include "vu_block_runner.h"
#include "vu_float.h"
#include "vu_interpreter.h"
#include "vu_runner.h"
#include "vu_switches.h"

namespace {

constexpr uint32_t kOne = 0x3F800000u;

}  // namespace

void runGeneralLowerWord(const VuInstruction& r, VuRegisterBlock& regs, VuBlockRunState& run, VuBlockRunContext& c) {
  VuState& vu = *c.vu;
  const VuVector oldVf = regs.vf[r.lowerResultReg];
  const int32_t oldVi = regs.vi[r.viReg];
  regs.tpc = r.pc;
  if (vuSwitches().countLower) countVuGeneralLower(r.lower);
  VuLowerWordContext lower{&run, &c, run.cycle + static_cast<uint64_t>(r.issueCycle), r.pSlot,
                           static_cast<uint8_t>(r.flagWrites != 0)};
  vu.blockLower = &lower;
  executeLowerWord(vu, r.lower, c.data, c.dataSize);
  vu.blockLower = nullptr;
  if (r.lowerResultReg) {
    if (r.lowerResultMode == kResultShadow) {
      run.shadowVf[r.lowerResultReg] = mergeLanes(run.shadowVf[r.lowerResultReg], regs.vf[r.lowerResultReg],
                                                  r.lowerResultLanes);
      regs.vf[r.lowerResultReg] = oldVf;
    } else if (r.lowerResultMode == kResultDropped) {
      regs.vf[r.lowerResultReg] = oldVf;
    }
  }
  if (r.viReg) {
    if (r.viMode == 1) {
      regs.vi[r.viReg] = static_cast<int16_t>(regs.vi[r.viReg]);
    } else if (r.viMode == 2) {
      run.shadowVi[r.viReg] = regs.vi[r.viReg];
      regs.vi[r.viReg] = oldVi;
    }
  }
  regs.vf[0].u[0] = regs.vf[0].u[1] = regs.vf[0].u[2] = 0;
  regs.vf[0].u[3] = kOne;
  regs.vi[0] = 0;
}

namespace {

// The lower operations an experiment form sends to the general path.
template <uint32_t Mode>
constexpr bool generalInMode(uint8_t handler) {
  if constexpr (Mode == 10) return handler >= vulh::WAITQ && handler <= vulh::IBGEZ;
  if constexpr (Mode == 11) return handler >= vulh::DIV && handler <= vulh::RSQRT;
  if constexpr (Mode == 17) return handler >= vulh::BAL && handler <= vulh::XGKICK;
  return false;
}

// Experiment 5: the upper operation from the generic evaluators.
void evaluateGenerically(const VuInstruction& r, const VuRegisterBlock& regs, VuUpperResult& out) {
  if (r.upperKind == 2) {
    executeUpperOp(r.fmac, regs.vf, regs.acc, regs.q, regs.i, out);
  } else {
    out = {};
    out.value = evaluateVuPlainOp(r.plain, regs.vf, regs.i);
  }
}

// One instantiation per form, so the ordinary interpreter carries no test
// of the experiment mode per pair; the form is chosen once per block.
// Answers the pairs the form handled its own way.
template <uint32_t Mode>
uint32_t runBlockRecords(const VuBlock& block, VuBlockRunState& run, VuBlockRunContext& c) {
  constexpr bool directForm = Mode != 5 && Mode != 21;
  uint32_t own = 0;
  VuState& vu = *c.vu;
  VuRegisterBlock& regs = vu.regs;
  const VuRetireEvent* events = block.events.data();
  size_t applied = 0;
  const size_t count = block.records.size();
  for (size_t j = 0; j < count; ++j) {
    const VuInstruction& r = block.records[j];
    for (; applied < static_cast<size_t>(r.eventIndex); ++applied) applyRetireEvent(events[applied], regs, run);
    const uint64_t issue = run.cycle + static_cast<uint64_t>(r.issueCycle);

    VuUpperResult held;
    bool holding = false;
    if (r.writeHandler && directForm) {
      r.writeHandler(r, regs, run, c);
    } else if (r.evalHandler) {
      if constexpr (Mode == 5) {
        evaluateGenerically(r, regs, held);
        ++own;
      } else {
        if constexpr (Mode == 21) own += r.writeHandler != nullptr;
        r.evalHandler(r, regs, held);
      }
      holding = true;
      if (r.flagWrites) vuFlagSlotFor(run, issue, 0) = {held.mac, held.status, held.stickyExtra, 0, 3, {}};
    } else if (r.upperKind == 4) {
      const VuVector& fs = regs.vf[vufield::fs(r.upper)];
      const uint32_t judged = vuClipJudge(fs.u[0], fs.u[1], fs.u[2], regs.vf[vufield::ft(r.upper)].u[3]);
      vu.clipShift = ((vu.clipShift << 6) | (judged & 0x3F)) & 0xFFFFFF;
      vuFlagSlotFor(run, issue, 0) = {0, 0, 0, vu.clipShift, 8, {}};
    }

    const int32_t oldVi = regs.vi[r.viReg];
    switch (r.lowerMode) {
      case kLowerHandler:
        if (generalInMode<Mode>(r.lowerHandler)) {
          // The reference executor starts a kick at the pair's cycle.
          const uint64_t saved = vu.cycle;
          if (r.isKick) vu.cycle = issue;
          runGeneralLowerWord(r, regs, run, c);
          vu.cycle = saved;
          if (r.isKick && vu.kickActive) run.kickSyncCycle = issue;
          ++own;
        } else if constexpr (Mode == 16) {
          executeVuLowerOpSwitched(r, regs, run, c);
          ++own;
        } else {
          vuLowerOpHandlers[r.lowerHandler](r, regs, run, c);
        }
        break;
      case kLowerLoadsI: regs.i = vuClampFloat(r.lower); break;
      case kLowerGeneral: runGeneralLowerWord(r, regs, run, c); break;
      default: break;
    }
    if (r.viBackupPoint) {
      vu.viOverrideActive = 0;
      if (r.viBackupReg) vu.setViOverride(r.viBackupReg, oldVi);
    }
    if (holding && r.resultLanes) {
      if (r.resultMode == kResultNow)
        regs.vf[r.resultReg] = mergeLanes(regs.vf[r.resultReg], held.value, r.resultLanes);
      else if (r.resultMode == kResultShadow)
        run.shadowVf[r.resultReg] = mergeLanes(run.shadowVf[r.resultReg], held.value, r.resultLanes);
      else if (r.resultMode == kResultAcc)
        regs.acc = mergeLanes(regs.acc, held.value, r.resultLanes);
    }
    if (r.isBranch || j + 1 == count) advanceBlockPc(r, regs, c);
  }
  for (; applied < block.events.size(); ++applied) applyRetireEvent(events[applied], regs, run);
  run.cycle += block.cycles;
  run.stateIndex = block.exitState;
  syncXgkickToCycle(run, vu, run.cycle);
  return own;
}

}  // namespace

uint32_t executeDecodedBlock(const VuBlock& block, VuBlockRunState& run, VuBlockRunContext& c, uint32_t mode) {
  switch (mode) {
    case 5: return runBlockRecords<5>(block, run, c);
    case 10: return runBlockRecords<10>(block, run, c);
    case 11: return runBlockRecords<11>(block, run, c);
    case 16: return runBlockRecords<16>(block, run, c);
    case 17: return runBlockRecords<17>(block, run, c);
    case 21: return runBlockRecords<21>(block, run, c);
    default: return runBlockRecords<0>(block, run, c);  // 0, 18 and the rest: the ordinary form
  }
}
