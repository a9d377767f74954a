// Checkpoints, time slices and the EE cycle clock. Translated code calls the
// checkpoint at every guest call (8 cycles) and loop back-edge (32 cycles);
// most calls only count (the fast path), one every 1024 cycles, at the slice
// end and at the next event's cycle deadline decides whether the guest must
// give the game thread back to the scheduler.
//
// Translated code takes the small costs from an inline credit and asks once
// per 1024-cycle batch, so nearly every ask it makes runs the full form. When
// nothing is due that form is a straight line without calls: the switches and
// the experiment mode read once, the EE timers' counting-only tick and the
// ordinary IOP pacing step inline. The general forms (the timers' full tick,
// the pacing step with lag or an experiment mode, the real-time catch-up of
// every 64th full form) stay out of line and are what the other cases take;
// eeSetCheckpointReferenceForm sends every full form through them.
#include "ee_kernel.h"

#include "core/ps2_memory.h"
#include "core/ps2_runtime.h"
#include "iop_pacing.h"
#include "kernel_process_state.h"

#include <algorithm>

using velk::kernel::checkpointState;

namespace {

constexpr uint64_t kFastWindowCycles = 1024;
constexpr uint32_t kCatchUpInterval = 64;
constexpr int64_t kPacingReportNs = 10'000'000'000;

// A timer that raised its interrupt makes the scheduler look at once.
inline void requestCheckOnTimerCause(EeKernel& kernel) {
  if (kernel.pendingTimerCauses != 0) kernel.checkRequested.store(true);
}

// Something another thread or an interrupt asks of the scheduler.
inline bool anythingRequested(const EeKernel& kernel) {
  return kernel.checkRequested.load(std::memory_order_relaxed) || kernel.stopRequested.load(std::memory_order_relaxed) ||
         isInterruptPending();
}

// Where the next fast window ends: 1024 cycles on, at the slice end or at the
// deadline d (0: none), whichever is first; 0 (the next checkpoint is a full
// one) when another deadline was set meanwhile.
inline uint64_t fastWindowLimit(const EeKernel& kernel, uint64_t d) {
  uint64_t limit = std::min(kernel.cycleClock + kFastWindowCycles, kernel.sliceEnd);
  if (d != 0) limit = std::min(limit, d);
  return kernel.nextEventCycle.load(std::memory_order_relaxed) == d ? limit : 0;
}

// The rest of a full clock step that anchors the clock (the first one after a
// kernel reset) or compares it with real time (every 64th): both read host
// clocks, and the lag may be non-zero, so the general tick and pacing step.
void advanceWithCatchUp(EeKernel& kernel, uint64_t due, int32_t mode) {
  auto& state = checkpointState;
  // Real-time catch-up: a guest slower than real time has its clock pulled
  // forward (the skipped cycles become IOP debt); one faster than real time is
  // held back by the host deadlines of the timed events instead.
  uint64_t lag = 0;
  bool reportDue = false;
  if (!state.clockAnchored) {
    velk::kernel::loadCheckpointSwitches();
    state.clockAnchored = true;
    state.clockAnchorWall = eeGameClockNow();
    state.lastPacingReport = velk::kernel::steadyNowNs();
    state.clockAnchorCycles = kernel.cycleClock;
  } else {
    state.catchUpCounter = 0;
    const int64_t elapsedNs = eeGameClockNow() - state.clockAnchorWall;
    const uint64_t elapsedUs = elapsedNs > 0 ? static_cast<uint64_t>(elapsedNs) / 1000 : 0;
    const uint64_t target = state.clockAnchorCycles + (elapsedUs * kEeCyclesPerSecond + 999'999) / 1'000'000;
    if (target > kernel.cycleClock) {
      lag = target - kernel.cycleClock;
      kernel.cycleClock = target;
    }
    if (velk::kernel::steadyNowNs() - state.lastPacingReport >= kPacingReportNs) reportDue = true;
  }

  kernel.pendingTimerCauses |= eeTickTimers(kernel, lag + due);
  velk::kernel::iopPacingStep(kernel, lag, due, mode);
  if (reportDue) {
    state.lastPacingReport = velk::kernel::steadyNowNs();
    eeIopPacingReport(kernel);
  }
  requestCheckOnTimerCause(kernel);
}

// The general clock step (eeAdvanceCycles, and the full checkpoint's when it
// cannot take the inline road).
void advanceGeneral(EeKernel& kernel, uint32_t cost, int32_t mode) {
  auto& state = checkpointState;
  const uint64_t c = cost == 0 ? 1 : cost;
  kernel.cycleClock += c;
  const uint64_t due = kernel.fastCycles + c;
  kernel.fastCycles = 0;
  // Short-circuit: the count only moves once the clock is anchored.
  if (!state.clockAnchored || ++state.catchUpCounter >= kCatchUpInterval) {
    advanceWithCatchUp(kernel, due, mode);
    return;
  }
  kernel.pendingTimerCauses |= eeTickTimers(kernel, due);
  velk::kernel::iopPacingStep(kernel, 0, due, mode);
  requestCheckOnTimerCause(kernel);
}

// From the slice test on: the slice end, then the next fast window.
[[gnu::noinline]] bool decideFromSlice(EeKernel& kernel, int32_t mode, uint64_t stress, uint64_t d) {
  if (kernel.cycleClock >= kernel.sliceEnd) {
    const EeThread* current = kernel.currentThreadId != 0 ? eeFindThread(kernel, kernel.currentThreadId) : nullptr;
    if (current && eeHasReadyAtOrAbove(kernel, current->currentPriority)) {
      kernel.preemptRequested = true;
      kernel.sliceExpired = true;
      // A handler runs to its end: the expired slice hands over then, and
      // the checkpoints meanwhile go on in a new slice's windows.
      if (!eeSwitchHeld(kernel)) return true;
    } else {
      kernel.sliceExpired = false;
    }
    kernel.sliceEnd = kernel.cycleClock + kEeSliceCycles;
    kernel.fastCheckLimit = 0;
  }
  if (stress == 0 && checkpointState.fastCheckpoint && mode != 82) kernel.fastCheckLimit = fastWindowLimit(kernel, d);
  return false;
}

// What a full checkpoint answers once its clock step is done, in general.
[[gnu::noinline]] bool decideGeneral(EeKernel& kernel, int32_t mode) {
  auto& state = checkpointState;
  // The stress switch counts only the guest's own checkpoints (not the one
  // the scheduler asks before entering a function, which would never let the
  // guest run with n = 1) and keeps every later checkpoint off the fast path.
  const uint64_t stress = state.yieldEvery.load(std::memory_order_relaxed);
  if (stress != 0 && kernel.runningGuest.load(std::memory_order_relaxed)) {
    if (++state.yieldCounter >= stress) {
      state.yieldCounter = 0;
      return true;
    }
  }
  if (anythingRequested(kernel)) return true;
  const uint64_t d = kernel.nextEventCycle.load(std::memory_order_relaxed);
  if (d != 0 && kernel.cycleClock >= d) {
    kernel.checkRequested.store(true);
    return true;
  }
  return decideFromSlice(kernel, mode, stress, d);
}

// The full checkpoints that leave the inline road. Each finishes the ask in
// general form from the point where the road was left, so that the road
// itself calls nothing and needs no saved registers; each is a tail call.
[[gnu::noinline]] bool askGeneral(EeKernel& kernel, uint32_t cost, int32_t mode) {
  advanceGeneral(kernel, cost, mode);
  return decideGeneral(kernel, mode);
}
[[gnu::noinline]] bool askWithCatchUp(EeKernel& kernel, uint64_t due, int32_t mode) {
  advanceWithCatchUp(kernel, due, mode);
  return decideGeneral(kernel, mode);
}
// A timer may be due: the full tick, then the pacing step with no lag.
[[gnu::noinline]] bool askWithFullTick(EeKernel& kernel, uint64_t due) {
  kernel.pendingTimerCauses |= eeTickTimers(kernel, due);
  velk::kernel::iopPacingStep(kernel, 0, due, 0);
  requestCheckOnTimerCause(kernel);
  return decideGeneral(kernel, 0);
}
// The pacing step's first time (it starts the report interval).
[[gnu::noinline]] bool askWithFirstPacingStep(EeKernel& kernel, uint64_t due) {
  velk::kernel::iopPacingStep(kernel, 0, due, 0);
  requestCheckOnTimerCause(kernel);
  return decideGeneral(kernel, 0);
}
// The ordinary pacing step reached its threshold.
[[gnu::noinline]] bool askWithDelivery(EeKernel& kernel) {
  velk::kernel::iopDeliverPending(kernel, checkpointState.iopThreaded);
  requestCheckOnTimerCause(kernel);
  return decideGeneral(kernel, 0);
}

}  // namespace

void eeStartSlice(EeKernel& kernel) {
  kernel.sliceEnd = kernel.cycleClock + kEeSliceCycles;
  kernel.sliceExpired = false;
  kernel.fastCheckLimit = 0;
}

bool eeFastCheckpointEnabled() { return velk::kernel::envFastCheckpoint(); }

void eeSetYieldEveryCheckpoints(uint64_t n) {
  // Loaded first, so that a later first load cannot put the variable's value back.
  velk::kernel::loadCheckpointSwitches();
  checkpointState.yieldEvery.store(n);
  checkpointState.yieldCounter = 0;
  velk::kernel::updateGeneralForm();
}

void eeSetCheckpointReferenceForm(bool on) {
  velk::kernel::loadCheckpointSwitches();
  checkpointState.referenceForm.store(on);
  velk::kernel::updateGeneralForm();
}

bool eeHasReadyAtOrAbove(const EeKernel& kernel, int32_t priority) {
  const int32_t last = std::clamp(priority, 0, static_cast<int32_t>(kEePriorityCount) - 1);
  for (int32_t p = 0; p <= last; ++p)
    if (!kernel.readyQueues[p].empty()) return true;
  return false;
}

bool eeCheckpoint(EeKernel& kernel, uint32_t cost) {
  const uint64_t c = cost == 0 ? 1 : cost;
  ++kernel.checkpointCalls;
  if (kernel.cycleClock + c < kernel.fastCheckLimit) {
    kernel.cycleClock += c;
    kernel.fastCycles += c;
    return false;
  }
  kernel.fastCheckLimit = 0;
  // One read of the experiment mode serves the whole ask (timers, pacing and
  // the fast window); the game layer may switch it from another thread at any
  // time, and an ask then follows one mode throughout.
  const int32_t mode = eeExperimentMode();
  auto& state = checkpointState;
  if (mode != 0 || state.generalForm.load(std::memory_order_relaxed)) [[unlikely]]
    return askGeneral(kernel, cost, mode);

  // The clock step. Past the anchor test the switches are loaded: only the
  // anchoring clock step (the first after a kernel reset) sets clockAnchored,
  // and it loads them first.
  kernel.cycleClock += c;
  const uint64_t due = kernel.fastCycles + c;
  kernel.fastCycles = 0;
  if (!state.clockAnchored || ++state.catchUpCounter >= kCatchUpInterval) [[unlikely]]
    return askWithCatchUp(kernel, due, mode);
  // No catch-up this time, so no lag: the timers count the cycles run unless
  // one of them may be due.
  PS2Runtime* runtime = kernel.runtime;
  if (!runtime || !runtime->memory.tickEETimersWithinWindow(due)) [[unlikely]]
    return askWithFullTick(kernel, due);
  // The IOP pacing step without lag or experiment mode. Only lag adds to the
  // debt and the step that adds it also caps it, so nothing is dropped here;
  // without real-time pacing the debt is 0; paying the smaller of the debt and
  // 2 ms therefore covers both settings. The general step's delivery test (the
  // step reached, and a whole 1 ms slice when the IOP has its own thread) is
  // one comparison with the threshold taken with the switches.
  if (state.iopReportBase == 0) [[unlikely]]
    return askWithFirstPacingStep(kernel, due);
  const uint64_t take = std::min(state.iopDebtCycles, velk::kernel::kIopDebtPaidPerStep);
  state.iopDebtCycles -= take;
  state.iopPendingCycles += due + take;
  if (state.iopPendingCycles >= state.iopDeliveryThreshold) [[unlikely]]
    return askWithDelivery(kernel);
  requestCheckOnTimerCause(kernel);

  // The decision, with the experiment mode 0, the stress switch off and fast
  // checkpoints on (generalForm clear).
  if (anythingRequested(kernel)) return true;
  const uint64_t d = kernel.nextEventCycle.load(std::memory_order_relaxed);
  if (kernel.cycleClock > d - 1) {  // d reached (d = 0, no event, wraps to the largest value)
    kernel.checkRequested.store(true);
    return true;
  }
  if (kernel.cycleClock >= kernel.sliceEnd) [[unlikely]]
    return decideFromSlice(kernel, mode, 0, d);
  kernel.fastCheckLimit = fastWindowLimit(kernel, d);
  return false;
}

void eeAdvanceCycles(EeKernel& kernel, uint32_t cost) { advanceGeneral(kernel, cost, eeExperimentMode()); }
