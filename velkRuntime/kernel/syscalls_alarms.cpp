// One-shot alarms: a guest handler called after a number of horizontal-line
// ticks. Each pending alarm has exactly one timed event; firing removes the
// record and queues the handler as an invocation (timed_events.cpp).
#include <algorithm>

#include "kernel_call_support.h"

using namespace velk::kernel;

// Creates the record first and then its timed event, which carries only the alarm id, so the
// record must exist under that id. Returns the id, or kEeErrorGeneral if the handler is not a
// known guest function or no id is free.
int32_t eeSetAlarm(EeKernel& kernel, uint32_t ticks, uint32_t handler, uint32_t argument, uint32_t gp) {
  if (handler == 0 || !kernel.runtime || !kernel.runtime->hasGuestFunction(handler)) return kEeErrorGeneral;
  const int32_t id = eeAllocateObjectId(kernel.nextAlarmId, kernel.alarms);
  if (id == 0) return kEeErrorGeneral;
  // Only the low 16 bits of the tick count are kept, so 65537 acts as 1.
  const uint16_t stored = static_cast<uint16_t>(ticks & 0xFFFF);
  kernel.alarms[id] = EeAlarm{id, stored, handler, argument, gp};
  // A stored count of 0 is scheduled as one tick, so the deadline lies at least one tick ahead;
  // 65536 wraps to 0 and ends up here as well.
  const uint64_t n = stored == 0 ? 1 : stored;
  eeScheduleEvent(kernel, kernel.cycleClock + n * kEeAlarmTickCycles,
                  eeGameClockNow() + static_cast<int64_t>(n) * kEeAlarmTickNs,
                  EeEventPayload{kEventAlarm, static_cast<uint32_t>(id), 0});
  // Alarms are not part of the snapshot: nothing to publish.
  return id;
}

// The record decides whether the alarm still exists: once it has fired or been cancelled, the
// erase finds nothing and the call fails without touching the event list.
int32_t eeReleaseAlarm(EeKernel& kernel, int32_t id) {
  if (kernel.alarms.erase(id) == 0) return kEeErrorGeneral;
  std::lock_guard<std::mutex> guard(kernel.lock);
  auto& events = kernel.timedEvents;
  events.erase(std::remove_if(events.begin(), events.end(),
                              [id](const EeTimedEvent& event) {
                                // The type must be compared as well as the id, since events of
                                // another kind may carry the same number.
                                return event.payload.type == kEventAlarm &&
                                       event.payload.id == static_cast<uint32_t>(id);
                              }),
               events.end());
  // The removed event may have been the earliest one, so the next deadline is worked out again
  // while the lock still guards the list.
  eeUpdateNextDeadline(kernel);
  return 0;
}

namespace ps2_syscalls {

void SetAlarm(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  EeKernel& kernel = enterKernel(rdram, ctx, runtime);
  // The arguments are ticks, handler and the handler's argument. The caller's gp is stored as
  // well, so the alarm keeps the value from the moment it was set.
  setResult(ctx, eeSetAlarm(kernel, argument(ctx, 0), argument(ctx, 1), argument(ctx, 2), ctx->gpr[kRegGp].u32[0]));
}

void iSetAlarm(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  SetAlarm(rdram, ctx, runtime);
}

void CancelAlarm(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  EeKernel& kernel = enterKernel(rdram, ctx, runtime);
  setResult(ctx, eeReleaseAlarm(kernel, signedArgument(ctx, 0)));
}

void iCancelAlarm(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  CancelAlarm(rdram, ctx, runtime);
}
void ReleaseAlarm(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  CancelAlarm(rdram, ctx, runtime);
}
void iReleaseAlarm(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  CancelAlarm(rdram, ctx, runtime);
}

// Answers 0 without entering the kernel; alarms already pending stay as they are.
void InitAlarm(uint8_t*, R5900Context* ctx, PS2Runtime*) { setResult(ctx, 0); }

}  // namespace ps2_syscalls
