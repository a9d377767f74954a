// IOP pacing: the IOP has no clock of its own and runs on the EE cycles that
// full checkpoints hand it, one IOP cycle per eight EE cycles. Cycles by which
// the EE clock was pulled forward to catch up with real time are owed as a
// debt and paid in small parts, so that a stall does not hand the IOP a burst;
// the part of a debt above 100 ms is dropped. This file holds the general
// step; the full checkpoint writes out the ordinary one (checkpoint.cpp).
#include "iop_pacing.h"

#include "kernel_process_state.h"

#include "core/neighbour_services.h"
#include "core/ps2_runtime.h"

#include <algorithm>
#include <cstdio>

using velk::kernel::checkpointState;
using velk::kernel::kIopDebtCap;
using velk::kernel::kIopDebtPaidPerStep;
using velk::kernel::kIopThreadedSlice;

namespace {

bool threadedDelivery(int32_t mode) {
  if (mode == 178) return true;
  if (mode == 4 || mode == 177 || mode == 179) return false;
  return checkpointState.iopThreaded;
}

}  // namespace

namespace velk::kernel {

void iopDeliverPending(EeKernel& kernel, bool threaded) {
  auto& state = checkpointState;
  const uint64_t amount = state.iopPendingCycles;
  state.iopPendingCycles = 0;
  state.iopDeliveredCycles += amount;
  eeDeliverIopCycles(kernel, amount, threaded);
}

void iopPacingStep(EeKernel& kernel, uint64_t lag, uint64_t due, int32_t mode) {
  auto& state = checkpointState;
  // Most full checkpoints only add their cycles: no lag, no debt, the step
  // not reached, and not the experiment that delivers at every checkpoint.
  if (lag == 0 && state.iopDebtCycles == 0 && state.iopReportBase != 0 &&
      state.iopPendingCycles + due < state.iopStepCycles && mode != 4) {
    state.iopPendingCycles += due;
    return;
  }
  if (state.iopReportBase == 0) state.iopReportBase = steadyNowNs();
  if (state.iopRealTime) {
    state.iopDebtCycles += lag;
    if (state.iopDebtCycles > kIopDebtCap) {
      state.iopDiscardedCycles += state.iopDebtCycles - kIopDebtCap;
      state.iopDebtCycles = kIopDebtCap;
    }
    const uint64_t take = std::min(state.iopDebtCycles, kIopDebtPaidPerStep);
    state.iopDebtCycles -= take;
    due += take;
  } else {
    state.iopDiscardedCycles += lag;
  }
  state.iopPendingCycles += due;
  const bool threaded = threadedDelivery(mode);
  if (state.iopPendingCycles >= state.iopStepCycles) {
    if (state.iopPendingCycles >= kIopThreadedSlice || (!threaded && mode != 177)) iopDeliverPending(kernel, threaded);
  } else if (mode == 4) {
    iopDeliverPending(kernel, false);
  }
}

}  // namespace velk::kernel

void eeIopPacingStep(EeKernel& kernel, uint64_t lag, uint64_t due) {
  velk::kernel::loadCheckpointSwitches();
  velk::kernel::iopPacingStep(kernel, lag, due, eeExperimentMode());
}

bool eeIopDeliverAllPending(EeKernel& kernel) {
  auto& state = checkpointState;
  const uint64_t amount = state.iopPendingCycles + state.iopDebtCycles;
  if (amount == 0) return false;
  state.iopPendingCycles = 0;
  state.iopDebtCycles = 0;
  state.iopDeliveredCycles += amount;
  eeDeliverIopCycles(kernel, amount, false);
  return true;
}

void eeIopPacingReport(EeKernel& kernel) {
  auto& state = checkpointState;
  const int64_t now = velk::kernel::steadyNowNs();
  const double s = std::max(1e-9, static_cast<double>(now - state.iopReportBase) / 1e9);
  const uint64_t total = state.iopDeliveredCycles + state.iopDiscardedCycles;
  std::fprintf(stderr, "[iop:ritmo] ciclosIOP/s=%.0f deuda=%.1fms descartado=%.0f%%\n",
               static_cast<double>(state.iopDeliveredCycles) * 0.125 / s,
               static_cast<double>(state.iopDebtCycles) * 1000.0 / static_cast<double>(kEeCyclesPerSecond),
               total == 0 ? 0.0 : static_cast<double>(state.iopDiscardedCycles) * 100.0 / static_cast<double>(total));
  const IopThreadCounters thread =
      kernel.runtime && kernel.runtime->iopHost ? iopTakeThreadStats(*kernel.runtime->iopHost) : IopThreadCounters{};
  if (thread.slices || thread.waits || thread.deliveriesHeld) {
    std::fprintf(stderr,
                 "[iop:hilo] entregas/s=%.0f retenidas/s=%.0f esperas/s=%.0f esperaEE=%.2fms/s trabajo=%.1fms/s",
                 static_cast<double>(thread.slices) / s, static_cast<double>(thread.deliveriesHeld) / s,
                 static_cast<double>(thread.waits) / s,
                 static_cast<double>(thread.waitNs) / 1e6 / s, static_cast<double>(thread.workNs) / 1e6 / s);
    if (thread.foreignCalls)
      std::fprintf(stderr, " ajenas=%llu", static_cast<unsigned long long>(thread.foreignCalls));
    std::fputc('\n', stderr);
  }
  state.iopDeliveredCycles = 0;
  state.iopDiscardedCycles = 0;
  state.iopReportBase = now;
}

EeIopPacingCounters eeIopPacingCounters() {
  const auto& state = checkpointState;
  return {state.iopPendingCycles, state.iopDebtCycles, state.iopDeliveredCycles, state.iopDiscardedCycles,
          velk::kernel::envIopStepCycles()};
}
