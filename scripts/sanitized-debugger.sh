#!/usr/bin/env bash
# Builds the debugger's tests with ThreadSanitizer in their own build tree and
# runs them: the translated probe drawing frames on the EE kernel and the GS
# while another thread draws every debugger tab and takes the timed dumps'
# copies, the scripted presses and write watch on a translated program, and
# the window's tabs. Any race report fails the run. Guest memory itself is
# read racily by design (a view may mix older and newer bytes); those reads
# are marked in the code (GuestMemoryObservation), everything else of the
# runtime the debugger reads must come from a copy taken under its owner's
# lock or by the game thread. CI runs it after the ordinary tests; run it
# yourself after changing what the debugger or the dumps read, or how the
# game thread hands state out. Only the three test programs and what they
# link are built (about 400 steps, 0.8 GB with compressed debug sections).
# VEXRA_TSAN_BUILD_DIR picks the tree (default build-tsan).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/scripts/sanitized-tree.sh"
build="${VEXRA_TSAN_BUILD_DIR:-$root/build-tsan}"
jobs="${VEXRA_JOBS:-$(nproc)}"

configure_sanitized_tree "$build" thread
cmake --build "$build" -j "$jobs" --target test_debug_observers test_debug_program test_debug_window

export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
status=0
run() {
  echo "thread-sanitized: $*"
  (cd "$(dirname "$1")" && "$@" --gtest_brief=1) || status=1
}
run "$build/tests/debug/test_debug_observers"
run "$build/tests/debug/test_debug_program"
run "$build/tests/debug/test_debug_window"
exit $status
