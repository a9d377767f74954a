#!/usr/bin/env bash
# Network play under the sanitizers, each in its own build tree:
#   ./scripts/sanitized-netplay.sh            the frame reader's seeded run of a
#                                             million random and mutated inputs,
#                                             and the rest of test_netplay, under
#                                             AddressSanitizer and UBSan
#   ./scripts/sanitized-netplay.sh threads    the host's threads (network thread,
#                                             encoders, the sound ring's writer
#                                             and reader, the sound tap's two
#                                             writers, the registries) under
#                                             ThreadSanitizer
# Any report fails the run. Not part of .ci/run (the extra build costs CI
# time); run it after changing the frame reader, the host's threads or
# anything they share.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/scripts/sanitized-tree.sh"
jobs="${VEXRA_JOBS:-$(nproc)}"
mode="${1:-memory}"
if [ "$mode" = threads ]; then
  build="${VEXRA_TSAN_BUILD_DIR:-$root/build-tsan}"
  sanitize=thread
else
  build="${VEXRA_SANITIZE_BUILD_DIR:-$root/build-sanitize}"
  sanitize=address+undefined
fi
configure_sanitized_tree "$build" "$sanitize"
cmake --build "$build" -j "$jobs" --target test_netplay

export ASAN_OPTIONS="abort_on_error=0:halt_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
# The system libraries' blocks kept until exit (the file says which).
export LSAN_OPTIONS="suppressions=$root/tests/sanitizer/lsan.supp:print_suppressions=0"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
if [ "$mode" = threads ]; then
  exec "$build/tests/netplay/test_netplay" --gtest_brief=1 \
    --gtest_filter='HostFixture*:NetplayHost*:Codecs/NetplayHost*:StreamFixture*:Attacks/*:NetplaySoundCaptureRing*:NetplaySoundTap.*'
fi
VEXRA_NETPLAY_FUZZ_ROUNDS=1000000 exec "$build/tests/netplay/test_netplay" --gtest_brief=1
