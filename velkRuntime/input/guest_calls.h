#pragma once
// Internal to velk_input: arguments, results and guest records of the
// library calls the unit answers.

#include "core/r5900_context.h"
#include "stubs/ps2_stubs.h"
#include "stubs/stub_support.h"

#include <cstdint>

namespace velk::input::detail {

// Arguments and results as every library handler reads and sets them.
using ps2_stubs::argSigned;
using ps2_stubs::argWord;
using ps2_stubs::setReturn;
using ps2_stubs::setReturnU32;

// A guest replacement returns like the function it replaces: v0 set, then
// back to the caller at ra.
inline void guestReturn(R5900Context* ctx, int32_t value) {
  setReturn(ctx, value);
  ctx->pc = ctx->gpr[kRegRa].u32[0];
}

// The host view of a whole guest record, or an empty span when any byte of
// it lies outside guest memory.
inline GuestSpan guestRecord(uint8_t* rdram, uint32_t address, uint32_t length) {
  return ps2_stubs::stubGuestSpan(rdram, address, length);
}

}  // namespace velk::input::detail
