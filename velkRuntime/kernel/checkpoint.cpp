// Checkpoints, time slices and the EE cycle clock. Translated code calls the
// checkpoint at every guest call (8 cycles) and loop back-edge (32 cycles);
// most calls only count (the fast path), one every 1024 cycles, at the slice
// end and at the next event's cycle deadline decides whether the guest must
// give the game thread back to the scheduler.
#include "ee_kernel.h"

#include "core/ps2_memory.h"
#include "kernel_process_state.h"

#include <algorithm>

using velk::kernel::processState;

namespace {

constexpr uint64_t kFastWindowCycles = 1024;
constexpr uint32_t kCatchUpInterval = 64;
constexpr int64_t kPacingReportNs = 10'000'000'000;

}  // namespace

void eeStartSlice(EeKernel& kernel) {
  kernel.sliceEnd = kernel.cycleClock + kEeSliceCycles;
  kernel.sliceExpired = false;
  kernel.fastCheckLimit = 0;
}

bool eeFastCheckpointEnabled() { return velk::kernel::envFastCheckpoint(); }

namespace {

// VELK_EE_CEDER_CADA is the switch's first value (the process state reads it).
uint64_t yieldEvery() { return processState().yieldEvery.load(std::memory_order_relaxed); }

}  // namespace

void eeSetYieldEveryCheckpoints(uint64_t n) {
  processState().yieldEvery.store(n);
  processState().yieldCounter = 0;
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
  eeAdvanceCycles(kernel, cost);
  // The stress switch counts only the guest's own checkpoints (not the one
  // the scheduler asks before entering a function, which would never let the
  // guest run with n = 1) and keeps every later checkpoint off the fast path.
  const uint64_t stress = yieldEvery();
  if (stress != 0 && kernel.runningGuest) {
    auto& process = processState();
    if (++process.yieldCounter >= stress) {
      process.yieldCounter = 0;
      return true;
    }
  }
  if (kernel.checkRequested.load(std::memory_order_relaxed) || kernel.stopRequested.load(std::memory_order_relaxed) ||
      isInterruptPending())
    return true;
  const uint64_t d = kernel.nextEventCycle.load(std::memory_order_relaxed);
  if (d != 0 && kernel.cycleClock >= d) {
    kernel.checkRequested.store(true);
    return true;
  }
  if (kernel.cycleClock >= kernel.sliceEnd) {
    const EeThread* current = kernel.currentThreadId != 0 ? eeFindThread(kernel, kernel.currentThreadId) : nullptr;
    if (current && eeHasReadyAtOrAbove(kernel, current->currentPriority)) {
      kernel.preemptRequested = true;
      kernel.sliceExpired = true;
      return true;
    }
    kernel.sliceEnd = kernel.cycleClock + kEeSliceCycles;
    kernel.sliceExpired = false;
    kernel.fastCheckLimit = 0;
  }
  if (stress == 0 && eeFastCheckpointEnabled() && eeExperimentMode() != 82) {
    uint64_t limit = std::min(kernel.cycleClock + kFastWindowCycles, kernel.sliceEnd);
    if (d != 0) limit = std::min(limit, d);
    kernel.fastCheckLimit = limit;
    if (kernel.nextEventCycle.load(std::memory_order_relaxed) != d) kernel.fastCheckLimit = 0;
  }
  return false;
}

void eeAdvanceCycles(EeKernel& kernel, uint32_t cost) {
  auto& process = processState();
  const uint64_t c = cost == 0 ? 1 : cost;
  kernel.cycleClock += c;
  const uint64_t due = kernel.fastCycles + c;
  kernel.fastCycles = 0;

  // Real-time catch-up: a guest slower than real time has its clock pulled
  // forward (the skipped cycles become IOP debt); one faster than real time is
  // held back by the host deadlines of the timed events instead.
  uint64_t lag = 0;
  bool reportDue = false;
  if (!process.clockAnchored) {
    process.clockAnchored = true;
    process.clockAnchorWall = eeGameClockNow();
    process.lastPacingReport = velk::kernel::steadyNowNs();
    process.clockAnchorCycles = kernel.cycleClock;
  } else if (++process.catchUpCounter >= kCatchUpInterval) {
    process.catchUpCounter = 0;
    const int64_t elapsedNs = eeGameClockNow() - process.clockAnchorWall;
    const uint64_t elapsedUs = elapsedNs > 0 ? static_cast<uint64_t>(elapsedNs) / 1000 : 0;
    const uint64_t target = process.clockAnchorCycles + (elapsedUs * kEeCyclesPerSecond + 999'999) / 1'000'000;
    if (target > kernel.cycleClock) {
      lag = target - kernel.cycleClock;
      kernel.cycleClock = target;
    }
    if (velk::kernel::steadyNowNs() - process.lastPacingReport >= kPacingReportNs) reportDue = true;
  }

  kernel.pendingTimerCauses |= eeTickTimers(kernel, lag + due);
  eeIopPacingStep(kernel, lag, due);
  if (reportDue) {
    process.lastPacingReport = velk::kernel::steadyNowNs();
    eeIopPacingReport(kernel);
  }
  if (kernel.pendingTimerCauses != 0) kernel.checkRequested.store(true);
}
