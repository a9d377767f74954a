// How the MPEG and IPU library handlers reach their arguments, their result
// and guest memory. Internal to the video half of velkRuntime/media.

#pragma once

#include "core/ps2_memory.h"
#include "core/r5900_context.h"

#include <cstdint>
#include <cstring>

namespace velk::media {

// Argument slots 0-3 are a0-a3, 4 is t0; each read as its low 32 bits.
inline uint32_t mpegArgument(const R5900Context* ctx, int slot) { return ctx->gpr[kRegA0 + slot].u32[0]; }

// A 32-bit result sign-extended into the low half of v0, the high half 0.
inline void mpegSetResult(R5900Context* ctx, int32_t value) {
  ctx->gpr[kRegV0].s64[0] = value;
  ctx->gpr[kRegV0].u64[1] = 0;
}

// A register set as a guest value: sign-extended into the low 64 bits, the
// upper 64 bits kept.
inline void mpegSetRegister(R5900Context& ctx, int reg, uint32_t value) {
  ctx.gpr[reg].s64[0] = static_cast<int32_t>(value);
}

// Host view of [address, address + length) in RAM or the scratchpad, as the
// guest addresses it (KSEG and uncached mirrors included); null when the
// range leaves its region or there is no RAM.
inline uint8_t* mpegGuestBytes(uint8_t* rdram, uint32_t address, uint32_t length) {
  uint8_t* start = guestPointer(rdram, address);
  if (start == nullptr) return nullptr;
  if (start >= rdram && start < rdram + kRdramSize) {
    return static_cast<uint64_t>(start - rdram) + length <= kRdramSize ? start : nullptr;
  }
  if (scratchpadBase != nullptr && start >= scratchpadBase && start < scratchpadBase + kScratchpadSize) {
    return static_cast<uint64_t>(start - scratchpadBase) + length <= kScratchpadSize ? start : nullptr;
  }
  return nullptr;
}

// Guest words, little-endian; a write or read that cannot be formed is
// skipped (reads give 0).
inline void mpegWrite32(uint8_t* rdram, uint32_t address, uint32_t value) {
  if (uint8_t* p = mpegGuestBytes(rdram, address, 4)) std::memcpy(p, &value, 4);
}
inline void mpegWrite64(uint8_t* rdram, uint32_t address, uint64_t value) {
  if (uint8_t* p = mpegGuestBytes(rdram, address, 8)) std::memcpy(p, &value, 8);
}
inline uint32_t mpegRead32(uint8_t* rdram, uint32_t address) {
  uint32_t value = 0;
  if (const uint8_t* p = mpegGuestBytes(rdram, address, 4)) std::memcpy(&value, p, 4);
  return value;
}

}  // namespace velk::media
