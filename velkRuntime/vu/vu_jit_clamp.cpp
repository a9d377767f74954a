// What generated code knows of its operands' float format. A value is in
// the unit's format when its exponent is neither 0 with a non-zero mantissa
// nor 255; every FMAC result is (fast path or handler), so a register an
// FMAC operation wrote in this block is not clamped again when a later pair
// reads it. Registers read more than once are clamped once into the run
// state's clampedInputs; those a block only reads are clamped at its start,
// and a block that chains to itself keeps them from pass to pass.

#include "vu_jit_emit.h"

namespace vux {

namespace {

bool isFmacFastPathOp(const VuInstruction& r) {
  return r.upperKind == 2 && r.fmac.operation >= kFmacAdd && r.fmac.operation <= kFmacMsub;
}

// The registers the block's FMAC operations read as fs or as a vector or
// broadcast ft, and nothing in the block writes; none when a lower word
// runs on the general path (it may write any register).
uint32_t loopInvariants(const VuBlock& b) {
  uint32_t read = 0, written = 0;
  for (const VuInstruction& r : b.records) {
    if (r.lowerMode == kLowerGeneral) return 0;
    if (isFmacFastPathOp(r)) {
      read |= 1u << r.fmac.fs;
      if (r.fmac.form == kFormVector || r.fmac.form == kFormBroadcast) read |= 1u << r.fmac.ft;
    }
    if (r.resultMode == kResultNow || r.resultMode == kResultShadow) written |= 1u << r.resultReg;
    if (r.lowerResultMode == kResultNow || r.lowerResultMode == kResultShadow || r.lowerResultMode == kResultDropped)
      written |= 1u << r.lowerResultReg;
  }
  for (const VuRetireEvent& ev : b.events)
    if (ev.kind == kRetireVf) written |= 1u << ev.a;
  return read & ~written & ~1u;
}

void resetKnowledge(Emit& e) {
  std::fill(std::begin(e.known), std::end(e.known), 0);
  e.known[0] = 15;
  e.cached = 0;
}

}  // namespace

void Emit::loadClamped(uint8_t x, uint8_t reg) {
  if (cacheOn && (cached >> reg & 1)) {
    ++cacheLoads;
    code.movupsLoad(x, RSI, kRunClamped + 16 * reg);
    return;
  }
  code.movupsLoad(x, RBX, kRegVf + 16 * reg);
  clamp(x);
  if (cacheOn && reg != 0) {
    code.movupsStore(RSI, kRunClamped + 16 * reg, x);
    cached |= 1u << reg;
  }
}

void emitClampStart(Emit& e) {
  resetKnowledge(e);
  const VuJitOptions& o = e.options;
  e.cacheOn = o.sse41 && o.clampKnowledge && o.shadowCache;
  if (!o.clampKnowledge) e.known[0] = 0;
  e.invariant = e.cacheOn && o.loops ? loopInvariants(e.block) : 0;
  if (!e.invariant) return;
  // Unless this block chained to itself, clamp the registers it only reads.
  CodeBuffer& c = e.code;
  c.load64(RAX, RSI, kRunLoopOwner);
  c.xor32(RCX, RCX);
  c.store64(RSI, kRunLoopOwner, RCX);
  c.movImm64(RCX, reinterpret_cast<uint64_t>(&e.block));
  c.alu64(0x39, RAX, RCX);
  const size_t kept = c.jcc(JE);
  e.count(e.runner.counters.loopCacheFills);
  e.loadConstants();
  for (uint8_t reg = 1; reg < 32; ++reg) {
    if (!(e.invariant >> reg & 1)) continue;
    c.movupsLoad(0, RBX, kRegVf + 16 * reg);
    e.clamp(0);
    c.movupsStore(RSI, kRunClamped + 16 * reg, 0);
  }
  c.bind(kept);
  e.cached = e.invariant;
}

void updateClampKnowledge(Emit& e, const VuInstruction& r, bool held) {
  if (r.lowerMode == kLowerGeneral) {
    resetKnowledge(e);
    if (!e.options.clampKnowledge) e.known[0] = 0;
    return;
  }
  auto lowerWrite = [&] {
    if (r.lowerResultMode == kResultNow || r.lowerResultMode == kResultShadow || r.lowerResultMode == kResultDropped)
      e.forget(r.lowerResultReg);
  };
  if (held) lowerWrite();  // the held upper result is written after the lower half
  if ((r.resultMode == kResultNow || r.resultMode == kResultAcc) && r.resultLanes) {
    const uint8_t index = r.resultMode == kResultAcc ? 32 : r.resultReg;
    const uint8_t lanes = kVuReverse4[r.resultLanes];
    if (index != 0) {
      if (index < 32) e.cached &= ~(1u << index);
      if (isFmacFastPathOp(r) && e.options.clampKnowledge)
        e.known[index] |= lanes;
      else
        e.known[index] &= static_cast<uint8_t>(~lanes);
    }
  }
  if (!held) lowerWrite();
}

}  // namespace vux
