#pragma once
// The IOP pacing step's general form (iop_pacing.cpp), for the full
// checkpoint: checkpoint.cpp takes it whenever the catch-up lag may be
// non-zero or an experiment mode is set, and otherwise writes out the
// ordinary step itself (no lag, no experiment mode), which comes to a few
// additions and one comparison with checkpointState.iopDeliveryThreshold.
#include "ee_kernel.h"

#include <cstdint>

namespace velk::kernel {

// The pacing step of a full checkpoint: lag = catch-up cycles, due = cycles
// run; experimentMode = the game layer's mode, read once by the caller.
void iopPacingStep(EeKernel& kernel, uint64_t lag, uint64_t due, int32_t experimentMode);
// Hands every pending cycle to the IOP (its thread when threaded).
void iopDeliverPending(EeKernel& kernel, bool threaded);

}  // namespace velk::kernel
