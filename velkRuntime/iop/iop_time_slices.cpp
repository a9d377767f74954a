// The time-slice loop: the IOP clock advances by running the guest threads in
// slices of at most 256 cycles, chosen by priority, with DMA completions,
// callbacks, the SPU2, the hardware timers, alarms, vblank handlers and held
// interrupts served between slices. When nothing is ready the clock jumps to
// the next event, so an idle IOP costs one pass per event. Also the periodic
// thread report of VEXRA_IOP_HILOS.
#include "iop_machine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace velk::iop::detail {
namespace {

constexpr uint64_t kSliceCycles = 256;

// VEXRA_IOP_HILOS: the report's interval in seconds (at least 1), 0 = off.
int64_t threadReportIntervalNs() {
  static const int64_t interval = [] {
    const char* text = std::getenv("VEXRA_IOP_HILOS");
    if (!text) return int64_t{0};
    const int64_t seconds = std::max<int64_t>(std::atoll(text), 1);
    return seconds * 1'000'000'000;
  }();
  return interval;
}

int64_t monotonicNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void IopEmulator::Impl::runTimeSlices(uint64_t n) {
  if (const int64_t interval = threadReportIntervalNs()) {
    const int64_t now = monotonicNs();
    if (threadReportNs == 0) {
      threadReportNs = now;
    } else if (now - threadReportNs >= interval) {
      threadReportNs = now;
      threads.dump(cycles);
      std::fprintf(stderr,
                   "[iop:hilos]   callbacks pendientes=%zu dma pendientes=%zu bloques=%zu libre=%u mayorHueco=%u\n",
                   pendingCallbacks.size(), pendingDmaInterrupts.size(), bus.blocks().size(), bus.totalFree(),
                   bus.largestFree());
    }
  }
  reportRate();
  const bool slow = abExperimentMode.load(std::memory_order_relaxed) == 107;
  const uint64_t target = cycles + n;
  while (cycles < target) {
    deliverDueDmaInterrupts();
    runDueCallbacks();
    if (cycles >= *bus.spu2NextEventCycle()) pollSpu2();
    if (bus.iCtrl && intrman.hasHeldLines()) intrman.deliverHeld(*this);
    // Timer, alarm and vblank handlers are interrupt handlers: inside a
    // CpuSuspendIntr or CpuDisableIntr section (I_CTRL 0) they wait, due,
    // and run once interrupts are on again.
    const bool interruptsOn = bus.iCtrl != 0;
    if (interruptsOn) {
      rootCounters.fireDue(cycles, *this);
      threads.fireDueAlarms(cycles, *this);
      vblank.fireDue(cycles, *this);
    }

    if (IopThread* t = threads.pickNextThread(cycles)) {
      const uint64_t start = cycles;
      const uint64_t budget = std::min<uint64_t>(target - start, kSliceCycles);
      if (slow) runSlowCycles(t->context, static_cast<uint32_t>(budget));
      else runCycles(t->context, static_cast<uint32_t>(budget));
      threads.endSlice(*t, kThreadExitTrap);
      if (cycles == start) ++cycles;
      continue;
    }
    uint64_t next = threads.nextWakeCycle(target);
    for (const auto& [line, deadline] : pendingDmaInterrupts) next = std::min(next, deadline);
    next = std::min(next, nextCallbackDeadline);
    if (interruptsOn) next = vblank.nextEventCycle(threads.nextAlarmCycle(rootCounters.nextEventCycle(next)));
    next = std::min(next, *bus.spu2NextEventCycle());
    cycles = std::max(cycles + 1, std::min(next, target));
  }
}

}  // namespace velk::iop::detail
