// What the kernel takes from units that are not built yet, each in one place
// so that the unit replaces a single function when it arrives.
#include "ee_kernel.h"

#include "core/ps2_runtime.h"
#include "kernel_process_state.h"

#include <mutex>

namespace {

// A test's IOP cycle sink in place of the IOP; guarded by sinkMutex
// (installed from any thread, called on the game thread).
std::mutex sinkMutex;
EeIopCycleSink iopSink;

}  // namespace

// The EE timers live in guest memory and advance lazily from the cycles the
// kernel's clock hands them.
uint32_t eeTickTimers(EeKernel& kernel, uint64_t cycles) {
  return kernel.runtime ? kernel.runtime->memory.tickEETimers(cycles) : 0;
}
int64_t eeCyclesToNextTimerEvent(EeKernel& kernel) {
  if (!kernel.runtime) return -1;
  const uint64_t cycles = kernel.runtime->memory.cyclesToNextTimerEvent();
  return cycles == ~uint64_t{0} ? -1 : static_cast<int64_t>(cycles);
}
void eeResetTimers(EeKernel& kernel) {
  if (kernel.runtime) kernel.runtime->memory.resetEETimers();
}

void eeSetIopCycleSink(EeIopCycleSink sink) {
  std::lock_guard<std::mutex> guard(sinkMutex);
  iopSink = std::move(sink);
}

void eeDeliverIopCycles(EeKernel& kernel, uint64_t eeCycles, bool threaded) {
  {
    std::lock_guard<std::mutex> guard(sinkMutex);
    if (iopSink) return iopSink(eeCycles, threaded);
  }
  PS2Runtime* runtime = kernel.runtime;
  if (!runtime || !runtime->iop) return;
  if (threaded && runtime->iopHost)
    iopStartSlice(*runtime->iopHost, *runtime->iop, eeCycles);
  else
    runtime->advanceIop(eeCycles);
}

bool eeSyncWithIopThread(EeKernel& kernel) {
  if (!kernel.runtime || !kernel.runtime->iopHost) return false;
  return iopSyncWithIopThread(*kernel.runtime->iopHost);
}
