// The float fast path of generated code (mirrors vu_block_upper.cpp): ADD,
// SUB, MUL, MADD and MSUB in every operand form, single precision on clamped
// operands under the run's truncating float mode. The single-precision result
// is the exact one, and its flags are only Z and S, as long as every written
// lane's result exponent lies in 2..253 (for the multiply-adds with the
// product's in 2..253 and below the result's + 23, or a zero product) or the
// lane is known to be exactly zero (a zero factor, x + -x, x - x, ACC and
// product both zero). A run-time guard checks this per pair and calls the
// pair's handler (the reference arithmetic) when it does not hold.
// Experiments 35 and 40 keep the exponent windows alone: the guard is then
// the handlers' own fast test, and zero lanes always take the handler.

#include "vu_jit_emit.h"

namespace vux {

namespace {

// The constants the fast path reads, 16 bytes a row.
alignas(16) const uint32_t kConstants[14][4] = {
    {0x7F800000u, 0x7F800000u, 0x7F800000u, 0x7F800000u},  // 0 exponent mask
    {0, 0, 0, 0},                                          // 1 zero
    {0x7FFFFFFFu, 0x7FFFFFFFu, 0x7FFFFFFFu, 0x7FFFFFFFu},  // 2 magnitude mask
    {0x7F7FFFFFu, 0x7F7FFFFFu, 0x7F7FFFFFu, 0x7F7FFFFFu},  // 3 largest finite magnitude
    {0xFF, 0xFF, 0xFF, 0xFF},                              // 4 exponent field after the shift
    {0xFE, 0xFE, 0xFE, 0xFE},                              // 5 exponent 254
    {1, 1, 1, 1},                                          // 6 exponent 1
    {23, 23, 23, 23},                                      // 7 mantissa width
    {0x80000000u, 0x80000000u, 0x80000000u, 0x80000000u},  // 8 sign mask
    {0x3F800000u, 0x3F800000u, 0x3F800000u, 0x3F800000u},  // 9 1.0 (FTOI0)
    {0x41800000u, 0x41800000u, 0x41800000u, 0x41800000u},  // 10 16.0 (ITOF4, FTOI4)
    {0x45800000u, 0x45800000u, 0x45800000u, 0x45800000u},  // 11 4096.0 (ITOF12, FTOI12)
    {0x47000000u, 0x47000000u, 0x47000000u, 0x47000000u},  // 12 32768.0 (ITOF15, FTOI15)
    {0x4F000000u, 0x4F000000u, 0x4F000000u, 0x4F000000u},  // 13 2147483648.0 (FTOI saturation)
};
constexpr int32_t row(int n) { return 16 * n; }

// op xmm, [rax + row].
void withRow(CodeBuffer& c, uint8_t prefix, std::initializer_list<uint8_t> op, uint8_t x, int n) {
  c.sseMem(prefix, op, x, RAX, row(n));
}
constexpr std::initializer_list<uint8_t> kAndps = {0x0F, 0x54}, kAndnps = {0x0F, 0x55}, kOrps = {0x0F, 0x56};
constexpr std::initializer_list<uint8_t> kAddps = {0x0F, 0x58}, kMulps = {0x0F, 0x59}, kSubps = {0x0F, 0x5C};
constexpr std::initializer_list<uint8_t> kPcmpeqd = {0x0F, 0x76}, kPcmpgtd = {0x0F, 0x66}, kPand = {0x0F, 0xDB};
constexpr std::initializer_list<uint8_t> kPaddd = {0x0F, 0xFE}, kXorps = {0x0F, 0x57};

// xmm x = (xmm x == [rax + row]) or (xmm x == xmm y), lane by lane.
void cmpeqRow(CodeBuffer& c, uint8_t x, int n) {
  c.sseMem(0, {0x0F, 0xC2}, x, RAX, row(n));
  c.byte(0);
}
void cmpeq(CodeBuffer& c, uint8_t x, uint8_t y) {
  c.sseReg(0, {0x0F, 0xC2}, x, y);
  c.byte(0);
}
// r32 = 1 when r32 (0..15) is not zero, else 0.
void anyOf(CodeBuffer& c, uint8_t r) {
  c.aluImm32(0, r, 15);
  c.shrImm(r, 4);
}

// ecx = the negative lanes, edx = the zero lanes of xmm x, each masked by
// `lanes`; xmm0 is spent. The MAC flag groups hold lane x in their high bit,
// so for them the lanes are taken in reverse order (the dest field's order).
enum class LaneOrder { Register, Reversed };
void negativeLanes(CodeBuffer& c, uint8_t x, uint8_t lanes, LaneOrder order) {
  c.movaps(0, x);
  if (order == LaneOrder::Reversed) c.shufps(0, 0, 0x1B);
  c.movmskps(RCX, 0);
  c.aluImm32(4, RCX, lanes);
}
void negativeAndZeroLanes(CodeBuffer& c, uint8_t x, uint8_t lanes, LaneOrder order) {
  negativeLanes(c, x, lanes, order);
  cmpeqRow(c, 0, 1);
  c.movmskps(RDX, 0);
  c.aluImm32(4, RDX, lanes);
}

// xmm into = exponent field of each lane of xmm from.
void exponent(CodeBuffer& c, uint8_t into, uint8_t from) {
  c.movaps(into, from);
  c.psrld(into, 23);
  withRow(c, 0x66, kPand, into, 4);
}

}  // namespace

void Emit::loadConstants() { code.movImm64(RAX, reinterpret_cast<uint64_t>(&kConstants[0][0])); }

// Exponent 0 gives the lane's signed zero, 255 its signed largest value.
void Emit::clamp(uint8_t x) {
  CodeBuffer& c = code;
  c.movaps(4, x);
  withRow(c, 0, kAndps, 4, 0);
  c.movaps(5, 4);
  withRow(c, 0x66, kPcmpeqd, 4, 1);
  withRow(c, 0x66, kPcmpeqd, 5, 0);
  c.sseReg(0, kOrps, 4, 5);
  withRow(c, 0, kAndps, 4, 2);
  c.sseReg(0, kAndnps, 4, x);
  withRow(c, 0, kAndps, 5, 3);
  c.sseReg(0, kOrps, 4, 5);
  c.movaps(x, 4);
}

// MAX and MINI compare the raw words as signed integers: where both are
// negative the order of the floats is the reverse of the integers', so the
// integer minimum is the float maximum there. xmm0 = fs, xmm1 = the other
// operand; the result in xmm3.
void emitMaxMini(Emit& e, const VuPlainOp& p) {
  CodeBuffer& c = e.code;
  const bool max = p.cls == kPlainMaxBc || p.cls == kPlainMaxI || p.cls == kPlainMax;
  c.movaps(2, 0);
  c.sseReg(0x66, kPand, 2, 1);
  c.psrad(2, 31);  // both negative
  c.movaps(3, 0);
  c.sseReg(0x66, {0x0F, 0x38, 0x3D}, 3, 1);  // pmaxsd
  c.movaps(4, 0);
  c.sseReg(0x66, {0x0F, 0x38, 0x39}, 4, 1);  // pminsd
  // The usual pick where not both negative, the other one where both are.
  const uint8_t usual = max ? 3 : 4, reversed = max ? 4 : 3;
  c.sseReg(0x66, kPand, reversed, 2);
  c.sseReg(0x66, {0x0F, 0xDF}, 2, usual);  // pandn: xmm2 = usual AND NOT both-negative
  c.sseReg(0x66, {0x0F, 0xEB}, 2, reversed);  // por
  c.movaps(3, 2);
}

// MAX, MINI, ITOF, FTOI and ABS: all four lanes, no flags (the reference
// rules of evaluateVuPlainOp, the same single-precision steps).
bool emitPlainFast(Emit& e, const VuInstruction& r, bool held) {
  const VuPlainOp& p = r.plain;
  if (!e.options.sse41 || !e.options.plainFast || p.cls == kPlainNone || p.cls > kPlainAbs || p.bc > 3 ||
      r.flagWrites)
    return false;
  if (!r.resultLanes) return true;
  CodeBuffer& c = e.code;
  const uint8_t lanes = kVuReverse4[r.resultLanes];
  const bool operandKnown = (e.known[p.fs] & lanes) == lanes;
  e.loadConstants();
  c.movupsLoad(0, RBX, kRegVf + 16 * p.fs);
  switch (p.cls) {
    case kPlainMaxBc:
    case kPlainMiniBc:
      c.movssLoad(1, RBX, kRegVf + 16 * p.ft + 4 * p.bc);
      c.shufps(1, 1, 0);
      emitMaxMini(e, p);
      break;
    case kPlainMaxI:
    case kPlainMiniI:
      c.movssLoad(1, RBX, kRegI);
      c.shufps(1, 1, 0);
      emitMaxMini(e, p);
      break;
    case kPlainMax:
    case kPlainMini:
      c.movupsLoad(1, RBX, kRegVf + 16 * p.ft);
      emitMaxMini(e, p);
      break;
    case kPlainItof:
      c.sseReg(0, {0x0F, 0x5B}, 3, 0);  // cvtdq2ps
      if (p.bc) c.sseMem(0, {0x0F, 0x5E}, 3, RAX, row(9 + p.bc));  // divps
      break;
    case kPlainFtoi:
      if (!operandKnown) e.clamp(0);
      c.movaps(3, 0);
      withRow(c, 0, kMulps, 3, 9 + p.bc);
      c.movupsLoad(1, RAX, row(13));
      c.sseReg(0, {0x0F, 0xC2}, 1, 3), c.byte(2);  // cmpleps: 2^31 <= value
      c.sseReg(0xF3, {0x0F, 0x5B}, 3, 3);           // cvttps2dq (0x80000000 when out of range)
      c.sseReg(0, kXorps, 3, 1);                    // ... 0x7FFFFFFF for the large positive lanes
      break;
    default:  // ABS
      if (!operandKnown) e.clamp(0);
      c.movaps(3, 0);
      withRow(c, 0, kAndps, 3, 2);
      break;
  }
  const uint8_t bits = kVuReverse4[r.resultLanes];
  if (held)
    c.movupsStore(RSI, kRunUpperResult, 3);
  else if (r.resultMode == kResultNow)
    e.blendStore(RBX, kRegVf + 16 * r.resultReg, 3, bits, 0);
  else if (r.resultMode == kResultShadow)
    e.blendStore(RSI, kRunShadowVf + 16 * r.resultReg, 3, bits, 0);
  else if (r.resultMode == kResultAcc)
    e.blendStore(RBX, kRegAcc, 3, bits, 0);
  return true;
}

// CLIP: x, y and z of fs against +-|w of ft| as signed integers (the raw
// words; a w of exponent 0 counts as 0x7FFFFF), the judgement shifted into
// the clip history, which lands as the pair's flag entry (clip only).
void emitClip(Emit& e, const VuInstruction& r) {
  CodeBuffer& c = e.code;
  const uint8_t fs = vufield::fs(r.upper), ft = vufield::ft(r.upper);
  c.load32(RCX, RBX, kRegVf + 16 * ft + 12);
  c.mov32(RDX, RCX);
  c.aluImm32(4, RDX, 0x7FFFFFFF);
  c.aluImm32(4, RCX, 0x7F800000);
  const size_t normal = c.jcc(JNE);
  c.movImm32(RDX, 0x7FFFFF);
  c.bind(normal);
  c.movdToXmm(1, RDX);
  c.pshufd(1, 1, 0);
  e.loadConstants();
  c.movupsLoad(0, RBX, kRegVf + 16 * fs);
  c.movaps(2, 0);
  withRow(c, 0, kXorps, 2, 8);
  c.sseReg(0x66, kPcmpgtd, 0, 1);  // +x +y +z: lane > |w|
  c.sseReg(0x66, kPcmpgtd, 2, 1);  // -x -y -z: -lane > |w|
  c.movaps(3, 0);
  c.sseReg(0x66, {0x0F, 0x62}, 3, 2);  // punpckldq: +x -x +y -y
  c.movmskps(RCX, 3);
  c.sseReg(0x66, {0x0F, 0x6A}, 0, 2);  // punpckhdq: +z -z
  c.movmskps(RDX, 0);
  c.aluImm32(4, RDX, 3);
  c.shlImm(RDX, 4);
  c.alu32(0x09, RCX, RDX);
  c.load32(RAX, RBX, e.clipShift);
  c.shlImm(RAX, 6);
  c.alu32(0x09, RAX, RCX);
  c.aluImm32(4, RAX, 0xFFFFFF);
  c.store32(RBX, e.clipShift, RAX);
  e.flagSlotAddress(RDX, r.issueCycle + 4);
  c.storeImm32(RDX, kRunFlagSlots + 0, 0);
  c.storeImm32(RDX, kRunFlagSlots + 4, 0);
  c.storeImm32(RDX, kRunFlagSlots + 8, 0);
  c.store32(RDX, kRunFlagSlots + 12, RAX);
  c.storeImm32(RDX, kRunFlagSlots + 16, 8);  // kinds: clip (and the zero bytes)
}

// DIV into the pending Q: both operands clamped; a zero divisor gives the
// signed largest value with D (I for 0/0), else the clamped quotient.
void emitDiv(Emit& e, const VuInstruction& r) {
  CodeBuffer& c = e.code;
  e.loadConstants();
  c.movssLoad(0, RBX, kRegVf + 16 * r.lowerA + 4 * vufield::fsf(r.lower));
  e.clamp(0);
  c.movssLoad(1, RBX, kRegVf + 16 * r.lowerB + 4 * vufield::ftf(r.lower));
  e.clamp(1);
  c.movdFromXmm(RDX, 1);
  c.aluImm32(4, RDX, 0x7FFFFFFF);
  const size_t byZero = c.jcc(JE);
  c.sseReg(0xF3, {0x0F, 0x5E}, 0, 1);  // divss
  e.clamp(0);
  c.movssStore(RSI, kRunShadowQ, 0);
  c.storeImm32(RSI, kRunShadowQFlags, 0);
  const size_t done = c.jmp();
  c.bind(byZero);
  c.movdFromXmm(RAX, 0);
  c.movdFromXmm(RCX, 1);
  c.alu32(0x31, RCX, RAX);
  c.aluImm32(4, RCX, 0x80000000u);
  c.aluImm32(1, RCX, 0x7F7FFFFF);
  c.store32(RSI, kRunShadowQ, RCX);
  c.storeImm32(RSI, kRunShadowQFlags, 0x20);
  c.aluImm32(4, RAX, 0x7FFFFFFF);
  const size_t divided = c.jcc(JNE);
  c.storeImm32(RSI, kRunShadowQFlags, 0x10);
  c.bind(divided);
  c.bind(done);
}

bool emitUpperFast(Emit& e, const VuInstruction& r, bool held) {
  const VuFmacOp& f = r.fmac;
  if (r.upperKind == 3) return emitPlainFast(e, r, held);
  if (!e.options.sse41 || !e.options.fmac || r.upperKind != 2 || (!held && !e.options.fmacDirect)) return false;
  if (f.operation < kFmacAdd || f.operation > kFmacMsub) return false;
  if (f.dest == 0) return true;  // nothing written, no flags
  if (r.flagWrites != 0 && r.flagWrites != 3) return false;
  if (!held && r.resultMode != kResultNow && r.resultMode != kResultShadow && r.resultMode != kResultAcc &&
      r.resultMode != kResultNone)
    return false;
  CodeBuffer& c = e.code;
  const bool accumulates = f.operation == kFmacMadd || f.operation == kFmacMsub;
  const uint8_t w = f.lanes;  // bit order
  // Operands: as they are where known to be in float format, else clamped
  // (once per block through the clamped-input cache when it is on).
  auto knownAll = [&](uint8_t index, uint8_t lanes) { return (e.known[index] & lanes) == lanes; };
  auto loadVector = [&](uint8_t x, uint8_t reg) {
    if (knownAll(reg, w)) {
      c.movupsLoad(x, RBX, kRegVf + 16 * reg);
    } else if (e.cacheOn) {
      e.loadClamped(x, reg);
    } else {
      c.movupsLoad(x, RBX, kRegVf + 16 * reg);
      e.clamp(x);
    }
  };
  e.loadConstants();
  if (accumulates) {
    c.movupsLoad(2, RBX, kRegAcc);
    if (!knownAll(32, w)) e.clamp(2);
  }
  loadVector(0, f.fs);
  switch (f.form) {
    case kFormBroadcast: {
      const bool laneKnown = knownAll(f.ft, static_cast<uint8_t>(1u << f.bc));
      if (laneKnown || !e.cacheOn) {
        c.movssLoad(1, RBX, kRegVf + 16 * f.ft + 4 * f.bc);
        c.shufps(1, 1, 0);
        if (!laneKnown) e.clamp(1);
      } else {
        e.loadClamped(1, f.ft);
        c.shufps(1, 1, static_cast<uint8_t>(0x55 * f.bc));
      }
      break;
    }
    case kFormQ:
      c.movssLoad(1, RBX, kRegQ);
      c.shufps(1, 1, 0);
      e.clamp(1);
      break;
    case kFormI:
      c.movssLoad(1, RBX, kRegI);
      c.shufps(1, 1, 0);
      e.clamp(1);
      break;
    default: loadVector(1, f.ft); break;
  }
  switch (f.operation) {
    case kFmacAdd: c.movaps(3, 1), c.sseReg(0, kAddps, 3, 0); break;
    case kFmacSub: c.movaps(3, 0), c.sseReg(0, kSubps, 3, 1); break;
    case kFmacMul: c.movaps(3, 1), c.sseReg(0, kMulps, 3, 0); break;
    case kFmacMadd:
      c.movaps(4, 1), c.sseReg(0, kMulps, 4, 0);
      c.movaps(3, 4), c.sseReg(0, kAddps, 3, 2);
      break;
    default:  // MSUB
      c.movaps(4, 1), c.sseReg(0, kMulps, 4, 0);
      c.movaps(3, 2), c.sseReg(0, kSubps, 3, 4);
      break;
  }
  // The lanes whose result is exactly zero, known from the operands; the
  // multiply-adds keep the product's zero lanes and ACC's with them.
  constexpr int32_t kScratchA = offsetof(VuBlockRunState, upperResultMac);
  constexpr int32_t kScratchB = offsetof(VuBlockRunState, upperResultStatus);
  constexpr int32_t kScratchC = offsetof(VuBlockRunState, upperResultExtra);
  const bool zeroLanes = e.options.guardZeroLanes;
  if (zeroLanes) {
    switch (f.operation) {
      case kFmacAdd:
        c.movaps(5, 1), withRow(c, 0, kXorps, 5, 8), cmpeq(c, 5, 0);
        c.movmskps(RDX, 5);
        break;
      case kFmacSub:
        c.movaps(5, 1), cmpeq(c, 5, 0);
        c.movmskps(RDX, 5);
        break;
      default:
        c.movaps(5, 0), cmpeqRow(c, 5, 1), c.movmskps(RDX, 5);
        c.movaps(5, 1), cmpeqRow(c, 5, 1), c.movmskps(RCX, 5);
        c.alu32(0x09, RDX, RCX);
        if (accumulates) {
          c.movaps(5, 2), cmpeqRow(c, 5, 1), c.movmskps(RCX, 5);
          c.alu32(0x21, RCX, RDX);
          c.store32(RSI, kScratchA, RCX);  // ACC and product zero
          c.store32(RSI, kScratchB, RDX);  // product zero
        }
        break;
    }
  }
  // The guard: the result's exponent in 2..253 (ecx), for the multiply-adds
  // the product's too and below the result's + 23 (edx), or a zero lane.
  exponent(c, 5, 3);
  c.movaps(0, 5);
  withRow(c, 0x66, kPcmpgtd, 0, 6);
  c.movupsLoad(1, RAX, row(5));
  c.sseReg(0x66, kPcmpgtd, 1, 5);
  c.sseReg(0x66, kPand, 0, 1);
  c.movmskps(RCX, 0);
  if (accumulates) {
    exponent(c, 1, 4);
    c.movaps(2, 1);
    withRow(c, 0x66, kPcmpgtd, 2, 6);
    c.movupsLoad(0, RAX, row(5));
    c.sseReg(0x66, kPcmpgtd, 0, 1);
    c.sseReg(0x66, kPand, 2, 0);
    withRow(c, 0x66, kPaddd, 5, 7);
    c.sseReg(0x66, kPcmpgtd, 5, 1);
    c.sseReg(0x66, kPand, 2, 5);
    c.movmskps(RDX, 2);
    if (zeroLanes) c.aluMem32(0x0B, RDX, RSI, kScratchB);
    c.alu32(0x21, RCX, RDX);
    if (zeroLanes) c.aluMem32(0x0B, RCX, RSI, kScratchA);
  } else if (zeroLanes) {
    c.alu32(0x09, RCX, RDX);
  }
  c.aluImm32(4, RCX, w);
  c.aluImm32(7, RCX, w);
  const size_t slow = c.jcc(JNE);
  const uint8_t flagWrite = r.flagWrites == 3 ? e.recordFlags[static_cast<size_t>(&r - e.block.records.data())]
                                              : uint8_t{kFlagWriteNone};
  if (flagWrite == kFlagWriteFull && zeroLanes) {
    // MAC: Z and S of the written lanes (lane x the high bit of each group);
    // status Z and S; for the multiply-adds the product's Z and S as extra sticky bits.
    negativeAndZeroLanes(c, 3, f.dest, LaneOrder::Reversed);
    c.shlImm(RCX, 4);
    c.alu32(0x09, RCX, RDX);
    c.store32(RSI, kScratchA, RCX);
    anyOf(c, RDX);
    c.shrImm(RCX, 4);
    anyOf(c, RCX);
    c.shlImm(RCX, 1);
    c.alu32(0x09, RDX, RCX);
    c.store32(RSI, kScratchB, RDX);
    if (accumulates) {
      negativeAndZeroLanes(c, 4, f.dest, LaneOrder::Reversed);
      anyOf(c, RDX);
      anyOf(c, RCX);
      c.shlImm(RCX, 1);
      c.alu32(0x09, RDX, RCX);
      c.store32(RSI, kScratchC, RDX);
    }
  } else if (flagWrite == kFlagWriteFull) {
    // No lane that passed this guard is zero, nor is its product: MAC holds
    // S alone, status S, and for the multiply-adds the product's S is the
    // extra sticky bit.
    negativeLanes(c, 3, f.dest, LaneOrder::Reversed);
    c.mov32(RDX, RCX);
    c.shlImm(RDX, 4);
    c.store32(RSI, kScratchA, RDX);
    anyOf(c, RCX);
    c.shlImm(RCX, 1);
    c.store32(RSI, kScratchB, RCX);
    if (accumulates) {
      negativeLanes(c, 4, f.dest, LaneOrder::Reversed);
      anyOf(c, RCX);
      c.shlImm(RCX, 1);
      c.store32(RSI, kScratchC, RCX);
    }
  }
  if (flagWrite == kFlagWriteFull) {
    e.flagSlotAddress(RAX, r.issueCycle + 4);
    const int32_t entry = kRunFlagSlots;
    c.load32(RCX, RSI, kScratchA);
    c.store32(RAX, entry + 0, RCX);
    c.load32(RCX, RSI, kScratchB);
    c.store32(RAX, entry + 4, RCX);
    if (accumulates) {
      c.load32(RCX, RSI, kScratchC);
      c.store32(RAX, entry + 8, RCX);
    } else {
      c.storeImm32(RAX, entry + 8, 0);
    }
    c.storeImm32(RAX, entry + 12, 0);
    c.storeImm8(RAX, entry + 16, 3);
  }
  if (flagWrite == kFlagWriteSticky) {
    // Only the status bits the sticky flags take: a lane counts as zero or
    // negative when the result (or, for the multiply-adds, the product) is.
    negativeAndZeroLanes(c, 3, w, LaneOrder::Register);
    if (accumulates) {
      c.store32(RSI, kScratchA, RCX);
      c.store32(RSI, kScratchB, RDX);
      negativeAndZeroLanes(c, 4, w, LaneOrder::Register);
      c.aluMem32(0x0B, RCX, RSI, kScratchA);
      c.aluMem32(0x0B, RDX, RSI, kScratchB);
    }
    anyOf(c, RDX);
    anyOf(c, RCX);
    c.shlImm(RCX, 1);
    c.alu32(0x09, RDX, RCX);
    e.flagSlotAddress(RAX, r.issueCycle + 4);
    c.store32(RAX, kRunFlagSlots + 4, RDX);
    c.storeImm32(RAX, kRunFlagSlots + 8, 0);
  }
  if (flagWrite == kFlagWriteDead) {
    e.flagSlotAddress(RAX, r.issueCycle + 4);
    c.storeImm32(RAX, kRunFlagSlots + 4, 0);
    c.storeImm32(RAX, kRunFlagSlots + 8, 0);
    c.storeImm8(RAX, kRunFlagSlots + 16, 3);
  }
  if (held)
    c.movupsStore(RSI, kRunUpperResult, 3);
  else if (r.resultMode == kResultNow)
    e.blendStore(RBX, kRegVf + 16 * r.resultReg, 3, kVuReverse4[r.resultLanes], 0);
  else if (r.resultMode == kResultShadow)
    e.blendStore(RSI, kRunShadowVf + 16 * r.resultReg, 3, kVuReverse4[r.resultLanes], 0);
  else if (r.resultMode == kResultAcc)
    e.blendStore(RBX, kRegAcc, 3, kVuReverse4[r.resultLanes], 0);
  const size_t done = c.jmp();
  c.bind(slow);
  e.count(e.runner.counters.fmacFallbacks);
  if (held)
    e.callOut(&r, reinterpret_cast<const void*>(&vuJitUpperToResult));
  else
    e.callOut(&r, reinterpret_cast<const void*>(r.writeHandler));
  c.bind(done);
  return true;
}

}  // namespace vux
