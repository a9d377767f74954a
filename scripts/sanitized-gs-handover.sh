#!/usr/bin/env bash
# Builds the GPU backend's tests with ThreadSanitizer in their own build tree
# and runs the hand-overs from a lost device to the software GS over the
# bridge on lavapipe: at a flip, at a vblank, while the guest's thread
# keeps notifying display changes (its look at the backend against the
# replacement), and while the options menu changes the GPU renderer's
# quality (its way to the backend, through the GS under its lock, against
# the replacement that deletes it). Any race report fails the run. CI runs
# it after the debugger's run, in the same tree (only the GPU backend's test
# program is added to it); run it after changing the hand-over, the display
# notifications, the menu's quality change or anything else that reaches the
# backend outside the GS's locks.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/scripts/sanitized-tree.sh"
build="${VEXRA_TSAN_BUILD_DIR:-$root/build-tsan}"
jobs="${VEXRA_JOBS:-$(nproc)}"

configure_sanitized_tree "$build" thread
cmake --build "$build" -j "$jobs" --target test_gs_gpu

# The tests capture standard error (the hand-over's lines): reports go to
# files of their own.
report="$build/tsan-gs-handover"
rm -f "$report".*
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:log_path=$report"
echo "thread-sanitized: the hand-overs of a lost device"
status=0
"$build/tests/gs/test_gs_gpu" --gtest_brief=1 \
  --gtest_filter='GpuBackend.ALostDevice*:GpuBackend.AProgramThatNeverFlips*' || status=1
for file in "$report".*; do
  [ -e "$file" ] || continue
  cat "$file"
  status=1
done
exit $status
