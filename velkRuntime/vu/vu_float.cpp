// The vector units' arithmetic and flag rules. Single precision unless
// "double" is written; every operation truncates (the run's float mode).

#include "vu_float.h"

#include <xmmintrin.h>

#include <cmath>
#include <cstring>

namespace {

// The largest finite and the smallest normal single, as doubles, so exactFlags can judge a result
// before it is squeezed into single range.
constexpr double kFltMax = 3.4028234663852886e38;
constexpr double kFltMin = 1.1754943508222875e-38;

float clamped(uint32_t bits) { return asFloat(vuClampFloat(bits)); }
// The biased exponent: 0 for zero and denormals, 127 for 1.0, 255 for infinity and NaN.
uint32_t exponentOf(float f) { return (asBits(f) >> 23) & 0xFF; }

// The lane flags of an exact result: bit 0 Z, 1 S, 2 U, 3 O.
uint32_t exactFlags(double e) {
  // signbit is used instead of e < 0 so that -0.0 also counts as negative: it gives 2 | 1 = 3. A
  // tiny nonzero value such as 1e-40 gives 5, zero and underflow together, since it will be
  // flushed; 1e39 gives 8.
  const double magnitude = std::fabs(e);
  uint32_t flags = std::signbit(e) ? 2u : 0u;
  if (magnitude > kFltMax) flags |= 8;
  if (magnitude < kFltMin) flags |= e != 0 ? 5u : 1u;
  return flags;
}

// Builds four groups of four bits: Z from bit 0, S from 4, U from 8 and O from 12. A negative y
// lane sets bit 4 + 2, which is 0x40. Lanes outside dest stay zero.
uint32_t macOf(const uint32_t laneFlags[4], uint8_t dest) {
  uint32_t mac = 0;
  for (unsigned lane = 0; lane < 4; ++lane) {
    if (!(dest & (8u >> lane))) continue;
    const uint32_t bit = 3 - lane;  // lane x is the high bit of each group
    const uint32_t f = laneFlags[lane];
    if (f & 1) mac |= 1u << bit;
    if (f & 2) mac |= 1u << (4 + bit);
    if (f & 4) mac |= 1u << (8 + bit);
    if (f & 8) mac |= 1u << (12 + bit);
  }
  return mac;
}

// atan of t by the unit's polynomial, without range reduction.
float atanPoly(float t) {
  // Horner steps in t squared. Each step truncates, so regrouping the terms would change the last
  // bits. At t = 0 the result is the final constant alone, not zero.
  const float a = t * t;
  float r = asFloat(0x3CB31652u) - a * asFloat(0x3B84D7E7u);
  r = r * a - asFloat(0x3D6501C4u);
  r = r * a + asFloat(0x3DC577DFu);
  r = r * a - asFloat(0x3E05FE6Du);
  r = r * a + asFloat(0x3E4C40A6u);
  r = r * a - asFloat(0x3EAAA61Cu);
  r = r * a + asFloat(0x3F7FFFF5u);
  return r * t + asFloat(0x3F490FDBu);
}

}  // namespace

// Computes all four lanes in single precision, then decides whether the flags can be read off
// cheaply or need the double check. Only lanes in op.dest affect flags; the caller merges by lane
// mask.
void executeUpperOp(const VuFmacOp& op, const VuVector* vf, const VuVector& acc, uint32_t q, uint32_t iBits,
                    VuUpperResult& out) {
  float s[4], t[4], a[4], p[4], r[4];
  for (unsigned l = 0; l < 4; ++l) {
    s[l] = clamped(vf[op.fs].u[l]);
    switch (op.form) {
      case kFormBroadcast: t[l] = clamped(vf[op.ft].u[op.bc]); break;
      case kFormQ: t[l] = clamped(q); break;
      case kFormI: t[l] = clamped(iBits); break;
      default: t[l] = clamped(vf[op.ft].u[l]); break;
    }
    a[l] = clamped(acc.u[l]);
  }
  const bool outer = op.operation == kFmacOpmsub || op.operation == kFmacOpmula;
  // Rotating the local copies makes each product that of a cross product: lane x becomes s.y *
  // t.z.
  if (outer) {
    const float s0 = s[0], t0 = t[0];
    s[0] = s[1], s[1] = s[2], s[2] = s0;  // (y, z, x, w)
    t[0] = t[2], t[2] = t[1], t[1] = t0;  // (z, x, y, w)
  }
  const bool accumulates = op.operation == kFmacMadd || op.operation == kFmacMsub || op.operation == kFmacOpmsub;
  for (unsigned l = 0; l < 4; ++l) {
    p[l] = t[l] * s[l];
    switch (op.operation) {
      case kFmacAdd: r[l] = t[l] + s[l]; break;
      case kFmacSub: r[l] = s[l] - t[l]; break;
      case kFmacMul: r[l] = p[l]; break;
      case kFmacMadd: r[l] = p[l] + a[l]; break;
      default: r[l] = a[l] - p[l]; break;  // MSUB, OPMSUB
    }
    // OPMULA fell into the default case above, so its result is replaced by the bare product.
    if (op.operation == kFmacOpmula) r[l] = p[l];
  }
  if (outer) r[3] = 0.0f;
  for (unsigned l = 0; l < 4; ++l) out.value.f[l] = r[l];

  // The fast test: every destination lane well inside the range.
  bool fast = !(op.operation == kFmacOpmsub && (op.dest & 1));
  // Exponents 2 to 253 keep clear of zero, flush and overflow. For accumulating forms the product
  // must not dwarf the result: with er 127, ep 150 already fails, as so much cancellation needs
  // the exact check. OPMSUB with lane w selected always goes the slow way.
  for (unsigned l = 0; l < 4 && fast; ++l) {
    if (!(op.dest & (8u >> l))) continue;
    const uint32_t er = exponentOf(r[l]);
    if (er < 2 || er > 253) fast = false;
    if (accumulates) {
      const uint32_t ep = exponentOf(p[l]);
      if (ep < 2 || ep > 253 || ep >= er + 23) fast = false;
    }
  }
  if (fast) {
    // Within the fast range only sign flags are possible. The masks have x in bit 0 but MAC wants
    // x highest, hence the reversal: x alone negative gives 1, then 8, then 0x80.
    uint32_t negative = 0, productNegative = 0;
    for (unsigned l = 0; l < 4; ++l) {
      if (!(op.dest & (8u >> l))) continue;
      if (std::signbit(r[l])) negative |= 1u << l;
      if (std::signbit(p[l])) productNegative |= 1u << l;
    }
    out.mac = static_cast<uint32_t>(kVuReverse4[negative]) << 4;
    out.status = negative ? 2 : 0;
    out.stickyExtra = accumulates && productNegative ? 2 : 0;
    return;
  }

  // The exact check in double: flags, and the lanes that saturate or flush.
  uint32_t laneFlags[4] = {};
  uint32_t status = 0, sticky = 0;
  for (unsigned l = 0; l < 4; ++l) {
    if (!(op.dest & (8u >> l))) continue;
    const double ds = s[l], dt = t[l], da = a[l];
    // Two 24-bit significands multiply to at most 48 bits, so the product is exact in double.
    const double product = dt * ds;
    double e;
    switch (op.operation) {
      case kFmacAdd: e = dt + ds; break;
      case kFmacSub: e = ds - dt; break;
      case kFmacMul: e = product; break;
      case kFmacMadd: e = da + product; break;
      case kFmacOpmula: e = product; break;
      default: e = da - product; break;
    }
    if (outer && l == 3) e = 0.0;
    const uint32_t f = exactFlags(e);
    laneFlags[l] = f;
    status |= f;
    // Overflow saturates to the signed largest value. Bit 0 also covers underflow, so tiny results
    // become signed zeros. Other lanes keep the single-precision result.
    if (f & 8)
      out.value.u[l] = (std::signbit(e) ? 0x80000000u : 0u) | kVuFloatMax;
    else if (f & 1)
      out.value.u[l] = std::signbit(e) ? 0x80000000u : 0u;
    // The product's own flags go only to the sticky extra, not to status, which describes the
    // final sum.
    if (accumulates) sticky |= exactFlags(product);
  }
  out.mac = macOf(laneFlags, op.dest);
  out.status = status;
  out.stickyExtra = sticky;
}

VuVector evaluateVuPlainOp(const VuPlainOp& op, const VuVector* vf, uint32_t iBits) {
  VuVector out{};
  static constexpr float kScale[4] = {1.0f, 16.0f, 4096.0f, 32768.0f};
  for (unsigned l = 0; l < 4; ++l) {
    const int32_t a = vf[op.fs].s[l];
    int32_t b = vf[op.ft].s[l];
    if (op.cls == kPlainMaxBc || op.cls == kPlainMiniBc) b = vf[op.ft].s[op.bc];
    if (op.cls == kPlainMaxI || op.cls == kPlainMiniI) b = static_cast<int32_t>(iBits);
    switch (op.cls) {
      case kPlainMaxBc:
      case kPlainMaxI:
      // Compares the raw bits as integers, without clamping. For two negatives the integer order
      // runs against the float order, so the choice is turned round: of -1.0 and -2.0, the smaller
      // integer 0xBF800000 is picked, which is -1.0.
      case kPlainMax: out.s[l] = (a < 0 && b < 0) ? (a < b ? a : b) : (a > b ? a : b); break;
      case kPlainMiniBc:
      case kPlainMiniI:
      case kPlainMini: out.s[l] = (a < 0 && b < 0) ? (a > b ? a : b) : (a < b ? a : b); break;
      // For conversions bc selects the scale, not a lane: with scale 16, integer 24 becomes 1.5.
      case kPlainItof: out.f[l] = static_cast<float>(a) / kScale[op.bc]; break;
      case kPlainFtoi: {
        const float product = clamped(vf[op.fs].u[l]) * kScale[op.bc];
        // Range is tested before the cast, because converting an out-of-range float to int32_t is
        // undefined in C++.
        if (product >= 2147483648.0f)
          out.s[l] = 0x7FFFFFFF;
        else if (product < -2147483648.0f)
          out.u[l] = 0x80000000u;
        else
          out.s[l] = static_cast<int32_t>(product);
        break;
      }
      case kPlainAbs: out.u[l] = vuClampFloat(vf[op.fs].u[l]) & 0x7FFFFFFFu; break;
      default: break;
    }
  }
  return out;
}

uint32_t vuClipJudge(uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
  // The limit is the magnitude of w as integer bits. When w's exponent is zero, the largest
  // denormal pattern is used, so denormal lanes never count as outside.
  const int32_t m = (w & 0x7F800000u) ? static_cast<int32_t>(w & 0x7FFFFFFFu) : 0x7FFFFF;
  uint32_t bits = 0;
  const uint32_t lanes[3] = {x, y, z};
  for (unsigned k = 0; k < 3; ++k) {
    if (static_cast<int32_t>(lanes[k]) > m) bits |= 1u << (2 * k);
    // Subtracting the sign bit flips it, so this tests the negated lane. With w = 1.0, x = 2.0
    // sets bit 0 and y = -2.0 sets bit 3.
    if (static_cast<int32_t>(lanes[k] - 0x80000000u) > m) bits |= 2u << (2 * k);
  }
  return bits;
}

VuDivResult vuDivide(uint32_t aBits, uint32_t bBits) {
  const float a = clamped(aBits), b = clamped(bBits);
  if (b != 0.0f) return {asBits(a / b), 0};
  // Both zeros land here. The answer is the largest value with the sign of the quotient; the flag
  // is 0x20 for nonzero over zero and 0x10 for zero over zero.
  const uint32_t sign = (asBits(a) ^ asBits(b)) & 0x80000000u;
  return {sign | kVuFloatMax, a != 0.0f ? 0x20u : 0x10u};
}

VuDivResult vuSquareRoot(uint32_t bBits) {
  // The root is of the magnitude, with the sign only flagged: -4.0 gives 2.0 and 0x10. -0.0 is not
  // below zero and raises nothing.
  const float b = clamped(bBits);
  return {asBits(std::sqrt(std::fabs(b))), b < 0.0f ? 0x10u : 0u};
}

VuDivResult vuReciprocalRoot(uint32_t aBits, uint32_t bBits) {
  const float a = clamped(aBits), b = clamped(bBits);
  const float s = std::sqrt(std::fabs(b));
  if (s != 0.0f) return {asBits(a / s), b < 0.0f ? 0x10u : 0u};
  // Only the sign of a counts here, unlike in vuDivide.
  return {(asBits(a) & 0x80000000u) | kVuFloatMax, a != 0.0f ? 0x20u : 0x10u};
}

uint32_t vuElementary(VuLowerOp op, const VuVector& fsRegister, uint32_t fsf) {
  const float x = clamped(fsRegister.u[0]), y = clamped(fsRegister.u[1]), z = clamped(fsRegister.u[2]);
  const float w = clamped(fsRegister.u[3]);
  const float a = clamped(fsRegister.u[fsf & 3]);
  // The order of the additions matters to the last bit, since each one truncates.
  const float sum = (y * y + x * x) + z * z;
  switch (op) {
    case VuLowerOp::ESADD: return asBits(sum);
    case VuLowerOp::ERSADD: return asBits(sum != 0.0f ? 1.0f / sum : 0.0f);
    case VuLowerOp::ELENG: return asBits(std::sqrt(sum));
    case VuLowerOp::ERLENG: {
      const float root = std::sqrt(sum);
      return asBits(root != 0.0f ? 1.0f / root : 0.0f);
    }
    case VuLowerOp::EATANxy: return asBits(x != 0.0f ? atanPoly(y / x) : 0.0f);
    case VuLowerOp::EATANxz: return asBits(x != 0.0f ? atanPoly(z / x) : 0.0f);
    // Adding 0.0f turns a negative zero into a positive one, so the sum of four negative zeros is
    // +0.
    case VuLowerOp::ESUM: return asBits((((x + 0.0f) + y) + z) + w);
    // A negative input is passed through unchanged instead of becoming NaN.
    case VuLowerOp::ESQRT: return asBits(a >= 0.0f ? std::sqrt(a) : a);
    case VuLowerOp::ERSQRT: {
      float v = a;
      if (v >= 0.0f) {
        v = std::sqrt(v);
        if (v != 0.0f) v = 1.0f / v;
      }
      return asBits(v);
    }
    case VuLowerOp::ERCPR: return asBits(a != 0.0f ? 1.0f / a : a);
    case VuLowerOp::ESIN: {
      const float s = a * a;
      float r = s * asFloat(0x362E9C14u) - asFloat(0x394FB21Fu);
      r = r * s + asFloat(0x3C08873Eu);
      r = r * s - asFloat(0x3E2AAAA4u);
      r = r * s + 1.0f;
      return asBits(r * a);
    }
    case VuLowerOp::EATAN: return asBits(atanPoly(a));
    case VuLowerOp::EEXP: {
      float e = a * asFloat(0x353961ACu) + asFloat(0x36B63510u);
      e = e * a + asFloat(0x3933E553u);
      e = e * a + asFloat(0x3B29D3FFu);
      e = e * a + asFloat(0x3D0007F4u);
      e = e * a + asFloat(0x3E7FFFA8u);
      e = e * a + 1.0f;
      // The polynomial is raised to the fourth power and then inverted; an input of 0 gives
      // exactly 1.0. A power that reaches zero yields the largest value instead of a division by
      // zero.
      e = (e * e) * (e * e);
      return e != 0.0f ? asBits(1.0f / e) : kVuFloatMax;
    }
    default: return 0;
  }
}

// The control register belongs to the thread, so the caller must keep the returned value and hand
// it to vuLeaveFloatMode.
uint32_t vuEnterFloatMode() {
  const uint32_t saved = _mm_getcsr();
  _mm_setcsr(saved | 0x6000u);  // rounding control: toward zero
  return saved;
}

// Restores the whole register, so exception flags raised since entry are dropped along with the
// rounding mode.
void vuLeaveFloatMode(uint32_t saved) { _mm_setcsr(saved); }
