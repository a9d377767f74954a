// Timed events: each has a cycle deadline on the EE clock and a host deadline
// on the game clock, and fires only when both have passed. Waiting for the
// host deadline is what paces the guest against real time.
#include "ee_kernel.h"

#include "core/ps2_runtime.h"
#include "kernel_process_state.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

// 0x24000 is 147,456 cycles, which at the EE's 294.912 MHz is 500,000 ns. Both constants describe
// the same span and must change together, or the two deadlines of a vblank end drift apart.
constexpr uint64_t kVBlankEndCycles = 0x24000;  // half a millisecond
constexpr int64_t kVBlankEndNs = 500'000;

// Turns a game clock time into a steady_clock time by adding the distance still to go: a deadline
// of 5,000,000 ns read at 3,000,000 gives two milliseconds from now. This holds while both clocks
// advance alike, so the waiting loop tests the game clock again.
std::chrono::steady_clock::time_point hostTimeOf(int64_t gameClockNs) {
  return std::chrono::steady_clock::now() + std::chrono::nanoseconds(gameClockNs - eeGameClockNow());
}

// The caller must hold kernel.lock. The growing sequence number settles ties between events that
// are otherwise equal.
void scheduleLocked(EeKernel& kernel, uint64_t cycleDeadline, int64_t hostDeadline, EeEventPayload payload) {
  kernel.timedEvents.push_back(EeTimedEvent{cycleDeadline, hostDeadline, payload, ++kernel.eventSequence});
  eeUpdateNextDeadline(kernel);
}

// Called with kernel.lock released. The count is raised first because the registers, the waiters
// and the callback argument all use the new value.
void fireVBlankStart(EeKernel& kernel) {
  ++kernel.vblankCount;
  PS2Runtime* runtime = kernel.runtime;
  if (runtime) {
    auto& slots = runtime->memory.gsPrivilegedRegisters().slots;
    slots[kGsSlotVblankCount].store(kernel.vblankCount);
    // CSR.FIELD follows the field being shown: set on odd vblanks.
    if (kernel.vblankCount & 1)
      slots[kGsSlotCsr].fetch_or(0x2000);
    else
      slots[kGsSlotCsr].fetch_and(~uint64_t{0x2000});
  }
  // SetVSyncFlag's words, through the same mapping as every guest record
  // (scratchpad included).
  if (kernel.ram) eeWriteVSyncWords(kernel);
  // The addresses serve one vblank and are dropped even when there is no RAM to write to.
  kernel.vsyncFlagAddress = kernel.vsyncCountAddress = 0;
  eeReleaseVBlankWaiters(kernel, kernel.vblankCount);
  if (kernel.vsyncCallback != 0 && runtime && runtime->hasGuestFunction(kernel.vsyncCallback)) {
    EeInvocation invocation;
    invocation.kind = EeInvocationKind::VSyncCallback;
    invocation.context = eeFreshContext();
    invocation.context.pc = kernel.vsyncCallback;
    eeSetRegister(invocation.context, kRegA0, static_cast<int32_t>(static_cast<uint32_t>(kernel.vblankCount)));
    eeSetRegister(invocation.context, kRegGp, static_cast<int32_t>(kernel.vsyncCallbackGp));
    eeSetRegister(invocation.context, kRegSp, static_cast<int32_t>(kernel.vsyncCallbackSp));
    eeQueueInvocation(kernel, std::move(invocation));
  }
  eeRaiseInterrupt(kernel, kEeIntcList, 2);
}

void fireAlarm(EeKernel& kernel, uint32_t id) {
  auto it = kernel.alarms.find(static_cast<int32_t>(id));
  if (it == kernel.alarms.end()) return;  // cancelled
  // Copied because the erase on the next line ends the life of the map entry. Erasing before the
  // handler is queued makes the alarm fire once.
  const EeAlarm alarm = it->second;
  kernel.alarms.erase(it);
  EeInvocation invocation;
  invocation.kind = EeInvocationKind::AlarmHandler;
  invocation.context = eeFreshContext();
  invocation.context.pc = alarm.handler;
  eeSetRegister(invocation.context, kRegA0, alarm.id);
  eeSetRegister(invocation.context, kRegA1, alarm.ticks);
  eeSetRegister(invocation.context, kRegA2, static_cast<int32_t>(alarm.argument));
  eeSetRegister(invocation.context, kRegGp, static_cast<int32_t>(alarm.gp));
  eeQueueInvocation(kernel, std::move(invocation));
}

}  // namespace

// Walks the event list, so kernel.lock must be held, and it has to run after every change to that
// list.
void eeUpdateNextDeadline(EeKernel& kernel) {
  const EeTimedEvent* earliest = nullptr;
  for (const EeTimedEvent& event : kernel.timedEvents)
    if (!earliest || event.cycleDeadline < earliest->cycleDeadline ||
        (event.cycleDeadline == earliest->cycleDeadline && event.sequence < earliest->sequence))
      earliest = &event;
  // A deadline of 0 would read as "no event"; an event due at cycle 0 is due
  // at once anyway, so it is kept as 1.
  kernel.nextEventCycle.store(earliest ? std::max<uint64_t>(earliest->cycleDeadline, 1) : 0);
  kernel.fastCheckLimit = 0;
}

void eeScheduleEvent(EeKernel& kernel, uint64_t cycleDeadline, int64_t hostDeadline, EeEventPayload payload) {
  {
    std::lock_guard<std::mutex> guard(kernel.lock);
    scheduleLocked(kernel, cycleDeadline, hostDeadline, payload);
  }
  // Notified after the lock is released, so the woken thread does not run straight into it. The
  // pacing wait in eeFireDueEvents tests requests and the stop flag, so a new event alone does not
  // cut that wait short.
  kernel.wake.notify_one();
}

void eePostRequest(EeKernel& kernel, const EeEventPayload& payload) {
  std::lock_guard<std::mutex> guard(kernel.lock);
  // A stop is kept as a flag and not queued, so it does not wait behind earlier requests.
  if (payload.type == kEventStop) {
    kernel.stopRequested.store(true);
    kernel.checkRequested.store(true);
    kernel.wake.notify_all();
    return;
  }
  kernel.requests.push_back(payload);
  kernel.checkRequested.store(true);
  kernel.wake.notify_one();
}

void eeFireDueEvents(EeKernel& kernel) {
  std::unique_lock<std::mutex> guard(kernel.lock);
  // Goes round until nothing is due, because handling an event can schedule others whose deadlines
  // have already passed, as a late vblank does. Each way out of the loop leaves the lock held for
  // the final deadline update.
  for (;;) {
    if (kernel.timedEvents.empty()) break;
    bool anyDue = false;
    int64_t earliestHost = 0;
    // Among events whose cycle deadline has passed, finds the earliest host deadline, the next
    // moment at which something can fire.
    for (const EeTimedEvent& event : kernel.timedEvents)
      if (event.cycleDeadline <= kernel.cycleClock && (!anyDue || event.hostDeadline < earliestHost)) {
        earliestHost = event.hostDeadline;
        anyDue = true;
      }
    if (!anyDue) break;
    if (eeGameClockNow() < earliestHost) {
      // Fast-forward moves the game clock instead of sleeping: with a deadline of 9,000,000 ns at
      // 4,000,000 it skips 5,000,000. Pending requests take the waiting branch, where the
      // condition already holds and the wait ends at once.
      if (!eeFastForwardActive() || !kernel.requests.empty()) {
        const auto deadline = hostTimeOf(earliestHost);
        bool cut = false;
        while (eeGameClockNow() < earliestHost) {
          // Releases the lock while asleep, so eePostRequest can get in. True means a request or a
          // stop arrived; the due events stay in the list for a later call.
          if (kernel.wake.wait_until(guard, deadline,
                                     [&] { return !kernel.requests.empty() || kernel.stopRequested.load(); })) {
            cut = true;
            break;
          }
          if (std::chrono::steady_clock::now() >= deadline) break;
        }
        if (cut) break;
      } else {
        const int64_t skip = earliestHost - eeGameClockNow();
        if (skip > 0) velk::kernel::skipGameClock(skip);
      }
    }
    // Read once, so all events in this pass are judged against the same instant.
    const int64_t now = eeGameClockNow();
    std::vector<EeTimedEvent> taken;
    auto& events = kernel.timedEvents;
    for (auto it = events.begin(); it != events.end();) {
      if (it->cycleDeadline <= kernel.cycleClock && it->hostDeadline <= now) {
        taken.push_back(*it);
        it = events.erase(it);
      } else {
        ++it;
      }
    }
    eeUpdateNextDeadline(kernel);
    // The events are already out of the list, and handlers run unlocked because some of them take
    // kernel.lock, which is not recursive.
    guard.unlock();
    // Firing order depends on the deadline first, then type and id: two alarms due at cycle 500
    // fire as id 3, then id 4, even if 4 was scheduled first.
    std::sort(taken.begin(), taken.end(), [](const EeTimedEvent& a, const EeTimedEvent& b) {
      if (a.cycleDeadline != b.cycleDeadline) return a.cycleDeadline < b.cycleDeadline;
      if (a.payload.type != b.payload.type) return a.payload.type < b.payload.type;
      if (a.payload.id != b.payload.id) return a.payload.id < b.payload.id;
      return a.sequence < b.sequence;
    });
    for (const EeTimedEvent& event : taken) {
      if (event.payload.type == kEventVBlankStart) {
        // Each vblank is scheduled from the deadlines of the one before, so a
        // late one does not shift those after it and missed ones come back to
        // back.
        const uint32_t periodUs = eeVBlankPeriodUs();
        std::lock_guard<std::mutex> relock(kernel.lock);
        scheduleLocked(kernel, event.cycleDeadline + kVBlankEndCycles, event.hostDeadline + kVBlankEndNs,
                       EeEventPayload{kEventVBlankEnd, 0, kernel.vblankCount + 1});
        scheduleLocked(kernel, event.cycleDeadline + eeVBlankPeriodCycles(),
                       event.hostDeadline + static_cast<int64_t>(periodUs) * 1000, event.payload);
      }
      eeHandleTimedEvent(kernel, event.payload);
    }
    guard.lock();
  }
  eeUpdateNextDeadline(kernel);
}

// Must be called without kernel.lock, since the stop case takes it.
void eeHandleTimedEvent(EeKernel& kernel, const EeEventPayload& payload) {
  switch (payload.type) {
    case kEventStop: {
      std::lock_guard<std::mutex> guard(kernel.lock);
      kernel.stopRequested.store(true);
      kernel.checkRequested.store(true);
      kernel.wake.notify_all();
      break;
    }
    case kEventVBlankStart: fireVBlankStart(kernel); break;
    case kEventVBlankEnd: eeRaiseInterrupt(kernel, kEeIntcList, 3); break;
    case kEventKeyedWake:
      // The id carries the key and value the number that eeBlockCurrentOn stored in its
      // EeKeyedWait.
      eeReleaseKeyedWaiters(kernel, static_cast<int32_t>(payload.id), payload.value, 0);
      break;
    case kEventAlarm: fireAlarm(kernel, payload.id); break;
    default: break;
  }
}
