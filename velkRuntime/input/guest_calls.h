#pragma once
// Internal to velk_input: arguments, results and guest records of the
// library calls the unit answers.

#include "core/r5900_context.h"
#include "stubs/ps2_stubs.h"

#include <cstdint>

namespace velk::input::detail {

// a0-a3 (slots 0-3) and t0 (slot 4), their low 32 bits.
inline uint32_t argWord(const R5900Context* ctx, int slot) { return ctx->gpr[kRegA0 + slot].u32[0]; }
inline int32_t argSigned(const R5900Context* ctx, int slot) { return ctx->gpr[kRegA0 + slot].s32[0]; }

// A 32-bit result, sign-extended into the low half of v0; high half 0.
inline void setResult(R5900Context* ctx, int32_t value) {
  ctx->gpr[kRegV0].s64[0] = value;
  ctx->gpr[kRegV0].u64[1] = 0;
}
inline void setResultWord(R5900Context* ctx, uint32_t value) { setResult(ctx, static_cast<int32_t>(value)); }

// A guest replacement returns like the function it replaces: v0 set, then
// back to the caller at ra.
inline void guestReturn(R5900Context* ctx, int32_t value) {
  setResult(ctx, value);
  ctx->pc = ctx->gpr[kRegRa].u32[0];
}

// The host view of a whole guest record, or an empty span when any byte of
// it lies outside guest memory.
inline GuestSpan guestRecord(uint8_t* rdram, uint32_t address, uint32_t length) {
  return ps2_stubs::stubGuestSpan(rdram, address, length);
}

}  // namespace velk::input::detail
