// IOP pacing: the IOP has no clock of its own and runs on the EE cycles that
// full checkpoints hand it, one IOP cycle per eight EE cycles. Cycles by which
// the EE clock was pulled forward to catch up with real time are owed as a
// debt and paid in small parts, so that a stall does not hand the IOP a burst;
// the part of a debt above 100 ms is dropped.
#include "ee_kernel.h"

#include "kernel_process_state.h"

#include <algorithm>
#include <cstdio>

using velk::kernel::processState;

namespace {

constexpr uint64_t kDebtCap = 0x1C2'0000;        // 100 ms of EE cycles
constexpr uint64_t kDebtPaidPerStep = 0x9'0000;  // 2 ms
constexpr uint64_t kThreadedSlice = 0x4'8000;    // 1 ms

bool threadedDelivery() {
  const int32_t mode = eeExperimentMode();
  if (mode == 178) return true;
  if (mode == 4 || mode == 177 || mode == 179) return false;
  return processState().iopThreaded;
}

void deliver(EeKernel& kernel, bool threaded) {
  auto& process = processState();
  const uint64_t amount = process.iopPendingCycles;
  process.iopPendingCycles = 0;
  process.iopDeliveredCycles += amount;
  eeDeliverIopCycles(kernel, amount, threaded);
}

}  // namespace

void eeIopPacingStep(EeKernel& kernel, uint64_t lag, uint64_t due) {
  auto& process = processState();
  // Most full checkpoints only add their cycles: no lag, no debt, the step
  // not reached, and not the experiment that delivers at every checkpoint.
  if (lag == 0 && process.iopDebtCycles == 0 && process.iopReportBase != 0 &&
      process.iopPendingCycles + due < process.iopStepCycles && eeExperimentMode() != 4) {
    process.iopPendingCycles += due;
    return;
  }
  if (process.iopReportBase == 0) process.iopReportBase = velk::kernel::steadyNowNs();
  if (process.iopRealTime) {
    process.iopDebtCycles += lag;
    if (process.iopDebtCycles > kDebtCap) {
      process.iopDiscardedCycles += process.iopDebtCycles - kDebtCap;
      process.iopDebtCycles = kDebtCap;
    }
    const uint64_t take = std::min(process.iopDebtCycles, kDebtPaidPerStep);
    process.iopDebtCycles -= take;
    due += take;
  } else {
    process.iopDiscardedCycles += lag;
  }
  process.iopPendingCycles += due;
  const bool threaded = threadedDelivery();
  const int32_t mode = eeExperimentMode();
  if (process.iopPendingCycles >= process.iopStepCycles) {
    if (process.iopPendingCycles >= kThreadedSlice || (!threaded && mode != 177)) deliver(kernel, threaded);
  } else if (mode == 4) {
    deliver(kernel, false);
  }
}

bool eeIopDeliverAllPending(EeKernel& kernel) {
  auto& process = processState();
  const uint64_t amount = process.iopPendingCycles + process.iopDebtCycles;
  if (amount == 0) return false;
  process.iopPendingCycles = 0;
  process.iopDebtCycles = 0;
  process.iopDeliveredCycles += amount;
  eeDeliverIopCycles(kernel, amount, false);
  return true;
}

void eeIopPacingReport(EeKernel& /*kernel*/) {
  auto& process = processState();
  const int64_t now = velk::kernel::steadyNowNs();
  const double s = std::max(1e-9, static_cast<double>(now - process.iopReportBase) / 1e9);
  const uint64_t total = process.iopDeliveredCycles + process.iopDiscardedCycles;
  std::fprintf(stderr, "[iop:ritmo] ciclosIOP/s=%.0f deuda=%.1fms descartado=%.0f%%\n",
               static_cast<double>(process.iopDeliveredCycles) * 0.125 / s,
               static_cast<double>(process.iopDebtCycles) * 1000.0 / static_cast<double>(kEeCyclesPerSecond),
               total == 0 ? 0.0 : static_cast<double>(process.iopDiscardedCycles) * 100.0 / static_cast<double>(total));
  // The IOP thread's counters come from the IOP host adapter, which is a
  // stand-in without a thread until the IOP unit arrives: all zero, no line.
  process.iopDeliveredCycles = 0;
  process.iopDiscardedCycles = 0;
  process.iopReportBase = now;
}

EeIopPacingCounters eeIopPacingCounters() {
  const auto& process = processState();
  return {process.iopPendingCycles, process.iopDebtCycles, process.iopDeliveredCycles, process.iopDiscardedCycles,
          velk::kernel::envIopStepCycles()};
}
