#!/usr/bin/env bash
# Builds the tests of the parsers that read outside input (the ISO 9660
# reader and the disc names, the disc check, manifest and import, the ELF
# loader, the GIF packet parser) with AddressSanitizer and
# UndefinedBehaviorSanitizer in their own build tree, and runs them. Any
# report fails the run. CI runs it after the ordinary tests.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/scripts/sanitized-tree.sh"
build="${VEXRA_SANITIZE_BUILD_DIR:-$root/build-sanitize}"
jobs="${VEXRA_JOBS:-$(nproc)}"

configure_sanitized_tree "$build" address+undefined
targets=(test_storage test_app_import test_core_elf test_gs)
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

export ASAN_OPTIONS="abort_on_error=0:halt_on_error=1:detect_leaks=1:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
# The system libraries' blocks kept until exit (the file says which).
export LSAN_OPTIONS="suppressions=$root/tests/sanitizer/lsan.supp:print_suppressions=0"
status=0
run() {
  echo "sanitized: $*"
  "$@" --gtest_brief=1 || status=1
}
run "$build/tests/storage/test_storage"
run "$build/tests/app_import/test_app_import"
run "$build/tests/core/test_core_elf"
run "$build/tests/gs/test_gs" --gtest_filter='GsGif*:GsPacked*:GsKickRules*'
exit $status
