#pragma once
// Helpers every handler of the library unit shares: argument slots, the v0
// result, the trace style and small text helpers. Internal to velkRuntime/stubs.

#include "core/hex_text.h"
#include "core/r5900_context.h"

#include <cstdint>
#include <string>

namespace ps2_stubs {

// Argument slots 0-3 are a0-a3, 4-7 are t0-t3 (the EE's fifth to eighth
// argument registers), each read as its low 32 bits.
inline uint32_t argWord(const R5900Context* ctx, int slot) { return ctx->gpr[kRegA0 + slot].u32[0]; }
inline int32_t argSigned(const R5900Context* ctx, int slot) { return ctx->gpr[kRegA0 + slot].s32[0]; }

// A 32-bit result: sign-extended into the low half of v0, high half 0.
inline void setReturn(R5900Context* ctx, int32_t value) {
  ctx->gpr[kRegV0].s64[0] = value;
  ctx->gpr[kRegV0].u64[1] = 0;
}
inline void setReturnU32(R5900Context* ctx, uint32_t value) { setReturn(ctx, static_cast<int32_t>(value)); }
// A 64-bit result in the low half, high half 0.
inline void setReturn64(R5900Context* ctx, int64_t value) {
  ctx->gpr[kRegV0].s64[0] = value;
  ctx->gpr[kRegV0].u64[1] = 0;
}

// Float registers hold raw single-precision bits.
float fpuFloat(const R5900Context* ctx, int reg);
void setFpuFloat(R5900Context* ctx, int reg, float value);

// The trace style of the library handlers: the text to standard output
// exactly as built (no line end added) and one entry in the runtime log ring;
// an empty text only flushes standard output.
void traceStub(const std::string& text);

// Lower-case hexadecimal without leading zeros (core/hex_text.h).
using ::hexText;

// An environment switch read by its first character ("1..." is on).
bool environmentSwitchOn(const char* name);

}  // namespace ps2_stubs
