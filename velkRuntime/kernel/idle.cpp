// The idle wait: no thread can run and no invocation waits. The game thread
// sleeps on `wake` until the host deadline of the next timed event (or EE
// timer), then moves the cycle clock to that event's cycle deadline. A request
// or a stop wakes it at once; with nothing armed it sleeps until one comes.
#include "ee_kernel.h"

#include "kernel_process_state.h"

#include <chrono>

namespace {

// A game-clock deadline as a steady-clock time point.
std::chrono::steady_clock::time_point hostTimeOf(int64_t gameClockNs) {
  const int64_t offset = gameClockNs - eeGameClockNow();
  return std::chrono::steady_clock::now() + std::chrono::nanoseconds(offset);
}

bool interrupted(const EeKernel& kernel) { return !kernel.requests.empty() || kernel.stopRequested.load(); }

}  // namespace

void eeIdle(EeKernel& kernel) {
  uint64_t targetCycle = 0;
  {
    std::unique_lock<std::mutex> guard(kernel.lock);
    if (interrupted(kernel)) return;
    const int64_t timerCycles = eeCyclesToNextTimerEvent(kernel);
    const bool timerArmed = timerCycles >= 0;
    if (kernel.timedEvents.empty() && !timerArmed) {
      kernel.wake.wait(guard, [&] { return interrupted(kernel); });
      return;
    }
    int64_t targetWall = 0;
    bool haveTarget = false;
    if (!kernel.timedEvents.empty()) {
      const EeTimedEvent* earliest = &kernel.timedEvents.front();
      for (const EeTimedEvent& event : kernel.timedEvents)
        if (event.cycleDeadline < earliest->cycleDeadline ||
            (event.cycleDeadline == earliest->cycleDeadline && event.sequence < earliest->sequence))
          earliest = &event;
      targetWall = earliest->hostDeadline;
      targetCycle = earliest->cycleDeadline;
      haveTarget = true;
    }
    if (timerArmed) {
      const uint64_t cycles = static_cast<uint64_t>(timerCycles);
      const int64_t timerWall =
          eeGameClockNow() + static_cast<int64_t>((cycles * 1'000'000'000ull + kEeCyclesPerSecond - 1) / kEeCyclesPerSecond);
      if (!haveTarget || timerWall < targetWall) {
        targetWall = timerWall;
        targetCycle = kernel.cycleClock + cycles;
      }
    }
    if (eeFastForwardActive()) {
      const int64_t skip = targetWall - eeGameClockNow();
      // Fast-forward: the game clock jumps to the deadline instead of waiting.
      if (skip > 0) velk::kernel::skipGameClock(skip);
    } else {
      const auto deadline = hostTimeOf(targetWall);
      while (eeGameClockNow() < targetWall) {
        if (kernel.wake.wait_until(guard, deadline, [&] { return interrupted(kernel); })) return;
        if (std::chrono::steady_clock::now() >= deadline) break;
      }
    }
  }
  while (kernel.cycleClock < targetCycle) {
    const uint64_t step = targetCycle - kernel.cycleClock;
    eeAdvanceCycles(kernel, static_cast<uint32_t>(step > 0xFFFF'FFFFull ? 0xFFFF'FFFFull : step));
  }
  kernel.checkRequested.store(true);
}
