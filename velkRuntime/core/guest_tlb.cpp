// The COP0 TLB instructions. Only EntryLo0 takes part: one frame per entry.
// A failed instruction (index past the last entry, TLBWR on an empty TLB)
// raises the reserved-instruction code and changes no entry.

#include "ps2_runtime.h"
#include "r5900_context.h"

// Copies TLB entries between the COP0 registers and the table in the runtime's memory object. A
// probe puts the matching entry in Index, or sets bit 31 and keeps the other bits when none
// matches. Both writes build the entry in one shared helper and differ only in how they choose its
// index.
void guestTlbProbe(PS2Runtime* runtime, uint8_t*, R5900Context* ctx) {
  uint32_t index = runtime->memory.probeTlb(ctx->cop0[kCop0EntryHi] & 0xFFFF'F000u);
  uint32_t& reg = ctx->cop0[kCop0Index];
  if (index == 0xFFFF'FFFFu) {
    reg |= 0x8000'0000u;
  } else {
    reg = (reg & 0x7FFF'FFC0u) | (index & 0x3F);
  }
}

void guestTlbRead(PS2Runtime* runtime, uint8_t*, R5900Context* ctx) {
  uint32_t vpn = 0, pfn = 0, pageMask = 0;
  bool valid = false;
  if (!runtime->memory.readTlbEntry(ctx->cop0[kCop0Index] & 0x3F, vpn, pfn, pageMask, valid)) {
    raiseGuestException(runtime, ctx, kExcReservedInstruction);
    return;
  }
  ctx->cop0[kCop0EntryHi] = (ctx->cop0[kCop0EntryHi] & 0xFFF) | (vpn & 0xFFFF'F000u);
  // Replaces the valid bit and the frame number in bits 6 to 25 and keeps the rest: frame 0x123,
  // valid, contributes 0x48C2.
  ctx->cop0[kCop0EntryLo0] =
      (ctx->cop0[kCop0EntryLo0] & 0xFC00'003Du) | (valid ? 2u : 0u) | ((pfn & 0xF'FFFFu) << 6);
  ctx->cop0[kCop0PageMask] = pageMask & 0x1FF'E000u;
}

namespace {

bool writeTlbFromRegisters(PS2Runtime* runtime, R5900Context* ctx, uint32_t index) {
  return runtime->memory.setTlbEntry(index, ctx->cop0[kCop0EntryHi] & 0xFFFF'F000u,
                                     (ctx->cop0[kCop0EntryLo0] >> 6) & 0xF'FFFFu,
                                     ctx->cop0[kCop0PageMask] & 0x1FF'E000u,
                                     (ctx->cop0[kCop0EntryLo0] & 2) != 0);
}

}  // namespace

void guestTlbWriteIndexed(PS2Runtime* runtime, uint8_t*, R5900Context* ctx) {
  if (!writeTlbFromRegisters(runtime, ctx, ctx->cop0[kCop0Index] & 0x3F))
    raiseGuestException(runtime, ctx, kExcReservedInstruction);
}

void guestTlbWriteRandom(PS2Runtime* runtime, uint8_t*, R5900Context* ctx) {
  uint32_t count = runtime->memory.tlbEntryCount();
  if (count == 0) {
    raiseGuestException(runtime, ctx, kExcReservedInstruction);
    return;
  }
  uint32_t top = count - 1;
  // Clamped to the last entry, so raising the index to wired can never leave the table.
  uint32_t wired = ctx->cop0[kCop0Wired] < top ? ctx->cop0[kCop0Wired] : top;
  uint32_t index = ctx->cop0[kCop0Random] % count;
  if (index < wired) index = wired;
  if (!writeTlbFromRegisters(runtime, ctx, index)) {
    raiseGuestException(runtime, ctx, kExcReservedInstruction);
    return;
  }
  ctx->cop0[kCop0Index] = (ctx->cop0[kCop0Index] & ~0x3Fu) | (index & 0x3F);
  // Random steps down and wraps to the last entry at wired. With 48 entries, Wired 4 and Random
  // 50, the index is 2, raised to 4, and Random becomes 47.
  ctx->cop0[kCop0Random] = index > wired ? index - 1 : top;
}
