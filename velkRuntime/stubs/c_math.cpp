// The single-precision maths library of the EE, computed with the host's
// float functions: arguments in f12 (and f13 or f14), the result in f0.
// Integer helpers (abs, __divdi3) and rand/srand over the host generator,
// whose results are cut to the library's 15 bits.

#include "ps2_stubs.h"
#include "stub_support.h"

#include "core/float_bits.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace ps2_stubs {
namespace {

constexpr int kF0 = 0, kF12 = 12, kF13 = 13, kF14 = 14;

float x12(const R5900Context* ctx) { return fpuFloat(ctx, kF12); }
void result(R5900Context* ctx, float value) { setFpuFloat(ctx, kF0, value); }

void atanOf(R5900Context* ctx, float t) {
  const float value = std::atan(t);
  result(ctx, value);
  setReturnU32(ctx, asBits(value));  // callers that take the result from v0 find it there too
}

}  // namespace

void sin(uint8_t*, R5900Context* ctx, PS2Runtime*) { result(ctx, std::sin(x12(ctx))); }
void cos(uint8_t*, R5900Context* ctx, PS2Runtime*) { result(ctx, std::cos(x12(ctx))); }
void tan(uint8_t*, R5900Context* ctx, PS2Runtime*) { result(ctx, std::tan(x12(ctx))); }
void exp(uint8_t*, R5900Context* ctx, PS2Runtime*) { result(ctx, std::exp(x12(ctx))); }
void log(uint8_t*, R5900Context* ctx, PS2Runtime*) { result(ctx, std::log(x12(ctx))); }
void log10(uint8_t*, R5900Context* ctx, PS2Runtime*) { result(ctx, std::log10(x12(ctx))); }
void floor(uint8_t*, R5900Context* ctx, PS2Runtime*) { result(ctx, std::floor(x12(ctx))); }
void ceil(uint8_t*, R5900Context* ctx, PS2Runtime*) { result(ctx, std::ceil(x12(ctx))); }
void sqrt(uint8_t*, R5900Context* ctx, PS2Runtime*) { result(ctx, std::sqrt(x12(ctx))); }
void fabs(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->fpr[kF0] = ctx->fpr[kF12] & 0x7FFF'FFFFu; }
void atan2(uint8_t*, R5900Context* ctx, PS2Runtime*) { result(ctx, std::atan2(x12(ctx), fpuFloat(ctx, kF14))); }
void pow(uint8_t*, R5900Context* ctx, PS2Runtime*) { result(ctx, std::pow(x12(ctx), fpuFloat(ctx, kF14))); }

// The argument comes in f12, or as its bits in a0 from callers that pass it
// in an integer register. The call's own code says which (call_form.cpp),
// never the value: a real 0.0 in f12 with leftover bits in a0 is atan(0).
void atan(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  float t = x12(ctx);
  if (callArgumentRegister(rdram, ctx, kF12, kRegA0) == ArgumentRegister::Integer) t = asFloat(argWord(ctx, 0));
  atanOf(ctx, t);
}

void __kernel_cosf(uint8_t*, R5900Context* ctx, PS2Runtime*) { result(ctx, std::cos(x12(ctx) + fpuFloat(ctx, kF13))); }

void __kernel_sinf(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  const float x = argWord(ctx, 0) != 0 ? x12(ctx) + fpuFloat(ctx, kF13) : x12(ctx);
  result(ctx, std::sin(x));
}

// One single-precision reduction step by pi/2 (the library's own; for large
// x the remainder carries that step's error).
void __ieee754_rem_pio2f(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const float x = x12(ctx);
  const float scaled = std::nearbyint(x * 0.63661975f);
  int32_t n = 0;
  if (std::isfinite(scaled) && scaled >= -2147483648.0f && scaled < 2147483648.0f) n = static_cast<int32_t>(scaled);
  const float y0 = x - static_cast<float>(n) * 1.5707964f;
  const float y1 = 0.0f;
  const uint32_t out = argWord(ctx, 0);
  if (GuestSpan span = stubGuestSpan(rdram, out, 4)) std::memcpy(span.data, &y0, 4);
  if (GuestSpan span = stubGuestSpan(rdram, out + 4, 4)) std::memcpy(span.data, &y1, 4);
  setReturn(ctx, n);
}

void abs(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  const int32_t value = argSigned(ctx, 0);
  if (value == std::numeric_limits<int32_t>::min()) return setReturn(ctx, std::numeric_limits<int32_t>::max());
  setReturn(ctx, value < 0 ? -value : value);
}

void __divdi3(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  const int64_t dividend = ctx->gpr[kRegA0].s64[0];
  const int64_t divisor = ctx->gpr[kRegA1].s64[0];
  int64_t quotient;
  if (divisor == 0) {
    quotient = 0;  // no trap, as the library's own division by zero
  } else if (dividend == std::numeric_limits<int64_t>::min() && divisor == -1) {
    quotient = dividend;
  } else {
    quotient = dividend / divisor;
  }
  setReturn64(ctx, quotient);
  ctx->gpr[kRegV1].u64[0] = divisor == 0 ? 0 : static_cast<uint64_t>(quotient) >> 32;
  ctx->gpr[kRegV1].u64[1] = 0;
}

void rand(uint8_t*, R5900Context* ctx, PS2Runtime*) { setReturn(ctx, std::rand() & 0x7FFF); }

void srand(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  std::srand(argWord(ctx, 0));
  setReturn(ctx, 0);
}

}  // namespace ps2_stubs
