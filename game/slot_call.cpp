// Running a slot call until the guest is back at its caller. See slot_call.h.
#include "game/slot_call.h"

#include "core/ps2_runtime.h"
#include "core/r5900_context.h"

namespace velk::game {

SlotRun runSlotToCompletion(GuestFunction slot, uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t ra = ctx->gpr[kRegRa].u32[0];
  slot(rdram, ctx, runtime);
  for (uint32_t steps = 0; ctx->pc != ra; ++steps) {
    if (ctx->pc == 0 || steps == kSlotRunStepBudget) return SlotRun::Abandoned;
    if (runtime->isStopRequested()) return SlotRun::Stopped;
    runtime->lookupGuestFunction(ctx->pc)(rdram, ctx, runtime);
  }
  return SlotRun::Returned;
}

}  // namespace velk::game
