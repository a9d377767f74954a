#!/usr/bin/env bash
# Builds the IOP's threaded tests with ThreadSanitizer in their own build tree
# and runs them: the translated programs that load, link and call IRX
# modules and that trade SIF commands and DMA with one, with the IOP on its
# own host thread (VELK_IOP_HILO=1), and the adapter's host-thread test
# (slices handed over while another thread calls in). Any race report fails the run. Not part of .ci/run (the extra build
# costs CI time); run it after changing the IOP host thread, its barrier or
# anything the IOP shares with the EE.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/scripts/sanitized-tree.sh"
build="${VEXRA_TSAN_BUILD_DIR:-$root/build-tsan}"
jobs="${VEXRA_JOBS:-$(nproc)}"

configure_sanitized_tree "$build" thread
cmake --build "$build" -j "$jobs" --target test_iop_e2e_irx_modules test_iop_e2e_irx_sif test_iop_units

export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
status=0
run() {
  echo "thread-sanitized: $*"
  "$@" --gtest_brief=1 || status=1
}
VELK_IOP_HILO=1 run "$build/tests/iop/test_iop_e2e_irx_modules"
VELK_IOP_HILO=1 run "$build/tests/iop/test_iop_e2e_irx_sif"
run "$build/tests/iop/test_iop_units" --gtest_filter='AdapterFixture.HostThread*'
exit $status
