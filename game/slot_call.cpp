// Running a slot call until the guest is back at its caller. See slot_call.h.
#include "game/slot_call.h"

#include "core/guest_branch.h"
#include "core/ps2_runtime.h"
#include "core/r5900_context.h"

namespace velk::game {
namespace {

// One guest function at pc. A host function that returns without naming a pc
// (pc unchanged, no dispatch on the way) returned to ra, as the scheduler
// reads it too.
void callAtPc(GuestFunction function, uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t entered = ctx->pc;
  const uint64_t transfers = guestTransferCount();
  function(rdram, ctx, runtime);
  if (ctx->pc == entered && guestTransferCount() == transfers) ctx->pc = ctx->gpr[kRegRa].u32[0];
}

}  // namespace

SlotRun runSlotToCompletion(GuestFunction slot, uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t ra = ctx->gpr[kRegRa].u32[0];
  callAtPc(slot, rdram, ctx, runtime);
  for (uint32_t steps = 0; ctx->pc != ra; ++steps) {
    if (ctx->pc == 0 || steps == kSlotRunStepBudget) return SlotRun::Abandoned;
    if (runtime->isStopRequested()) return SlotRun::Stopped;
    callAtPc(runtime->lookupGuestFunction(ctx->pc), rdram, ctx, runtime);
  }
  return SlotRun::Returned;
}

}  // namespace velk::game
