// Lower operations as generated code (mirrors vu_block_lower.cpp): the
// integer immediates and adds, the loads and stores of data memory, MOVE and
// the branches B, IBEQ and IBNE. The rest are calls of their handlers.

#include "vu_jit_emit.h"

namespace vux {

namespace {

// eax = data address of quadword (eax), rcx = data memory; jumps to `skip`
// when the run has no data memory.
void dataAddress(Emit& e, std::vector<size_t>& skip) {
  CodeBuffer& c = e.code;
  c.shlImm(RAX, 4);
  c.load32(RCX, RDI, kCtxDataSize);
  c.aluImm32(5, RCX, 1);
  c.alu32(0x21, RAX, RCX);
  c.load64(RCX, RDI, kCtxData);
  c.alu64(0x85, RCX, RCX);
  skip.push_back(c.jcc(JE));
  c.cmpMem32Imm(RDI, kCtxDataSize, 16);
  skip.push_back(c.jcc(JB));
}

void loadVi(Emit& e, uint8_t into, uint8_t reg) {
  if (reg == 0)
    e.code.xor32(into, into);
  else
    e.code.load32(into, RBX, kRegVi + 4 * reg);
}

// eax = the quadword a load or store names: VI[base] + the offset (LQ, SQ),
// or VI[base] alone, to 16 bits (LQI, SQI).
enum class QuadwordIndex { WithOffset, Incrementing };
void quadwordIndex(Emit& e, const VuInstruction& r, uint8_t base, QuadwordIndex form) {
  loadVi(e, RAX, base);
  if (form == QuadwordIndex::WithOffset)
    e.code.aluImm32(0, RAX, static_cast<uint32_t>(static_cast<int32_t>(r.lowerImm)));
  else
    e.code.aluImm32(4, RAX, 0xFFFF);
}

// A VI result in eax: at once (16 bits, sign-extended) or into shadowVi.
void storeVi(Emit& e, const VuInstruction& r) {
  CodeBuffer& c = e.code;
  if (r.viMode == 1) {
    c.sx16(RAX);
    c.store32(RBX, kRegVi + 4 * r.viReg, RAX);
  } else if (r.viMode == 2) {
    c.store32(RSI, kRunShadowVi + 4 * r.viReg, RAX);
  }
}

// A VF result in xmm1, by the record's lower result mode.
void storeVf(Emit& e, const VuInstruction& r) {
  const uint8_t bits = kVuReverse4[r.lowerResultLanes];
  if (r.lowerResultMode == kResultNow) e.blendStore(RBX, kRegVf + 16 * r.lowerResultReg, 1, bits, 0);
  if (r.lowerResultMode == kResultShadow) e.blendStore(RSI, kRunShadowVf + 16 * r.lowerResultReg, 1, bits, 0);
}

// The post-increment of LQI and SQI: VI[reg] + 1 as the instruction's VI
// result (the caller leaves out VI0, which stays 0).
void incrementVi(Emit& e, const VuInstruction& r, uint8_t reg) {
  loadVi(e, RAX, reg);
  e.code.aluImm32(0, RAX, 1);
  e.code.sx16(RAX);
  storeVi(e, r);
}

// The branch view of a VI register (the value from before an integer write
// of the previous pair, when that pair set the override).
void loadViForBranch(Emit& e, uint8_t into, uint8_t reg) {
  CodeBuffer& c = e.code;
  if (reg == 0) {
    c.xor32(into, into);
    return;
  }
  c.load32(into, RBX, kRegVi + 4 * reg);
  c.cmpMem8Imm(RBX, e.overrideActive, 0);
  const size_t inactive = c.jcc(JE);
  c.cmpMem8Imm(RBX, e.overrideReg, reg);
  const size_t other = c.jcc(JNE);
  c.load32(into, RBX, e.overrideValue);
  c.bind(inactive);
  c.bind(other);
}

void setBranch(Emit& e, const VuInstruction& r) {
  CodeBuffer& c = e.code;
  c.storeImm32(RBX, kRegBranchTarget, (r.pc + 8 + static_cast<uint32_t>(r.lowerImm * 8)) & e.addressMask);
  c.storeImm8(RBX, kRegBranchPending, 1);
  c.storeImm32(RBX, kRegBranchDelay, 1);
}

}  // namespace

bool emitLowerOp(Emit& e, const VuInstruction& r) {
  CodeBuffer& c = e.code;
  const bool sse = e.options.sse41;
  std::vector<size_t> skip;
  const uint8_t h = r.lowerHandler;
  if (e.options.lowerMemoryOnly && h != vulh::LQ && h != vulh::LQI && h != vulh::SQ && h != vulh::SQI) return false;
  switch (r.lowerHandler) {
    case vulh::IADDIU:
    case vulh::ISUBIU:
    case vulh::IADDI:
      if (!r.viMode) return true;
      loadVi(e, RAX, r.lowerA);
      c.aluImm32(r.lowerHandler == vulh::ISUBIU ? 5 : 0, RAX, static_cast<uint32_t>(static_cast<int32_t>(r.lowerImm)));
      c.sx16(RAX);
      storeVi(e, r);
      return true;
    case vulh::IADD:
    case vulh::ISUB:
    case vulh::IAND:
    case vulh::IOR: {
      if (!r.viMode) return true;
      static const uint8_t ops[] = {0x01, 0x29, 0x21, 0x09};
      loadVi(e, RAX, r.lowerA);
      loadVi(e, RCX, r.lowerB);
      c.alu32(ops[r.lowerHandler - vulh::IADD], RAX, RCX);
      c.sx16(RAX);
      storeVi(e, r);
      return true;
    }
    case vulh::B: setBranch(e, r); return true;
    case vulh::IBEQ:
    case vulh::IBNE: {
      loadViForBranch(e, RAX, r.lowerA);
      loadViForBranch(e, RCX, r.lowerB);
      c.cmp16(RAX, RCX);
      const size_t notTaken = c.jcc(r.lowerHandler == vulh::IBEQ ? JNE : JE);
      setBranch(e, r);
      c.bind(notTaken);
      return true;
    }
    case vulh::IBLTZ:
    case vulh::IBGTZ:
    case vulh::IBLEZ:
    case vulh::IBGEZ: {
      // The branch is not taken on the opposite condition of the 16-bit value.
      static const Cond notTakenOn[] = {JGE, JLE, JG, JL};
      loadViForBranch(e, RAX, r.lowerA);
      c.sx16(RAX);
      c.alu32(0x85, RAX, RAX);
      const size_t notTaken = c.jcc(notTakenOn[r.lowerHandler - vulh::IBLTZ]);
      setBranch(e, r);
      c.bind(notTaken);
      return true;
    }
    case vulh::MTIR:
      if (!r.viMode) return true;
      c.load32(RAX, RBX, kRegVf + 16 * r.lowerA + 4 * r.lowerB);
      c.sx16(RAX);
      storeVi(e, r);
      return true;
    case vulh::MFIR:
    case vulh::MR32:
      if (!sse) return false;
      if (r.lowerResultMode == kResultNow || r.lowerResultMode == kResultShadow) {
        if (r.lowerHandler == vulh::MFIR) {
          loadVi(e, RAX, r.lowerA);
          c.sx16(RAX);
          c.movdToXmm(1, RAX);
          c.pshufd(1, 1, 0);
        } else {
          c.movupsLoad(1, RBX, kRegVf + 16 * r.lowerA);
          c.pshufd(1, 1, 0x39);  // y z w x
        }
        storeVf(e, r);
      }
      return true;
    case vulh::LQ:
    case vulh::LQI:
      if (!sse) return false;
      if (r.lowerResultMode == kResultNow || r.lowerResultMode == kResultShadow) {
        quadwordIndex(e, r, r.lowerA,
                      r.lowerHandler == vulh::LQ ? QuadwordIndex::WithOffset : QuadwordIndex::Incrementing);
        dataAddress(e, skip);
        c.sseIndexed(0, {0x0F, 0x10}, 1, RCX, RAX);  // movups xmm1, [rcx + rax]
        storeVf(e, r);
        for (size_t at : skip) c.bind(at);
      }
      if (r.lowerHandler == vulh::LQI && r.lowerA) incrementVi(e, r, r.lowerA);
      return true;
    case vulh::SQ:
    case vulh::SQI: {
      if (!sse) return false;
      // A running XGKICK transfer first takes what it would have taken by now.
      c.load64(RAX, RSI, kRunCycle);
      c.aluImm64(0, RAX, static_cast<uint32_t>(r.issueCycle));
      c.aluMem64(0x3B, RAX, RSI, kRunKickSync);
      const size_t inStep = c.jcc(JBE);
      e.callOut(&r, reinterpret_cast<const void*>(&vuJitSyncKick));
      c.bind(inStep);
      quadwordIndex(e, r, r.lowerB,
                    r.lowerHandler == vulh::SQ ? QuadwordIndex::WithOffset : QuadwordIndex::Incrementing);
      dataAddress(e, skip);
      c.movupsLoad(1, RBX, kRegVf + 16 * r.lowerA);
      const uint8_t bits = kVuReverse4[r.lowerDest];
      if (bits == 15) {
        c.sseIndexed(0, {0x0F, 0x11}, 1, RCX, RAX);
      } else if (bits) {
        c.sseIndexed(0, {0x0F, 0x10}, 0, RCX, RAX);
        c.blendps(0, 1, bits);
        c.sseIndexed(0, {0x0F, 0x11}, 0, RCX, RAX);
      }
      for (size_t at : skip) c.bind(at);
      if (r.lowerHandler == vulh::SQI && r.lowerB) incrementVi(e, r, r.lowerB);
      return true;
    }
    case vulh::MOVE:
      if (!sse) return false;
      if (r.lowerResultMode == kResultNow || r.lowerResultMode == kResultShadow) {
        c.movupsLoad(1, RBX, kRegVf + 16 * r.lowerA);
        storeVf(e, r);
      }
      return true;
    case vulh::DIV:
      if (!sse || !e.options.fmac) return false;
      emitDiv(e, r);
      return true;
    default: return false;
  }
}

}  // namespace vux
