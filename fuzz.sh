#!/usr/bin/env bash
# Runs the fuzz targets (fuzz/): builds them once with clang, libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer in build-fuzz/, makes the
# seed corpora, and runs each target on its corpus for a while.
#
#   ./fuzz.sh                     every target, 60 s each
#   ./fuzz.sh iso 600             one target for ten minutes
#   ./fuzz.sh all 600             every target for ten minutes each
#   ./fuzz.sh --ci [seconds]      what CI runs: every target, 20 s each
#   ./fuzz.sh --list              the targets
#
# New inputs that reach new code are kept in build-fuzz/fuzz/corpus/<target>/
# (the seeds stay in build-fuzz/fuzz/seeds/<target>/); a report leaves its
# input in build-fuzz/fuzz/reports/<target>/ and the run fails. Extra
# libFuzzer options can be given in VEXRA_FUZZ_OPTIONS (for example
# "-jobs=4 -workers=4"); VEXRA_JOBS caps the build's parallel jobs.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(realpath -m "${VEXRA_FUZZ_BUILD_DIR:-$root/build-fuzz}")"
jobs="${VEXRA_JOBS:-$(nproc)}"

all_targets=(elf_loader elf_parts translator iso disc_import manifest user_dirs capture_request guest_paths controls_ini memory_cards options_ini network_ini network_frames
             irx_loader pss_demux vag_samples game_assets ipu_commands pipeline_cache)

case "${1:-}" in
  --list) printf '%s\n' "${all_targets[@]}"; exit 0 ;;
  --ci) targets=("${all_targets[@]}"); seconds="${2:-20}" ;;
  ""|all) targets=("${all_targets[@]}"); seconds="${2:-60}" ;;
  -*) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
  *) targets=("$1"); seconds="${2:-60}" ;;
esac
for t in "${targets[@]}"; do
  [[ " ${all_targets[*]} " == *" $t "* ]] || { echo "fuzz.sh: no target $t (./fuzz.sh --list)" >&2; exit 2; }
done

"$root/scripts/install-deps.sh"
if [ ! -f "$build/build.ninja" ]; then
  CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVEXRA_FUZZ=ON -DVEXRA_SANITIZE=address+undefined -DVEXRA_TESTS=OFF -DVEXRA_BENCH=OFF -DVEXRA_WERROR=OFF
fi
cmake --build "$build" -j "$jobs" --target vexra_fuzz

status=0
for t in "${targets[@]}"; do
  corpus="$build/fuzz/corpus/$t"
  reports="$build/fuzz/reports/$t"
  # Each target runs in a working folder of its own: whatever a runtime makes
  # relative to it (the IOP's card server makes mc0/ and mc1/ at each ELF
  # load) stays in the fuzz tree, never in the checkout.
  work="$build/fuzz/work/$t"
  mkdir -p "$corpus" "$reports" "$work"
  echo "fuzz.sh: $t for $seconds s"
  # -close_fd_mask=3: the targets' own output is muted; libFuzzer and the
  # sanitizers still report on the original standard error.
  log="$build/fuzz/$t.log"
  set +e
  (cd "$work" && ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1" UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
    "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=3072 -max_len=262144 \
    -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$reports/" ${VEXRA_FUZZ_OPTIONS:-} \
    "$corpus" "$build/fuzz/seeds/$t") > "$log" 2>&1
  code=$?
  set -e
  # The summary: inputs tried, coverage (cov: edges, ft: features), corpus.
  grep -aE "^#[0-9]+[[:space:]]+(INITED|DONE)|^stat::(number_of_executed_units|peak_rss_mb)" "$log" || true
  if [ $code -ne 0 ]; then
    grep -aE "ERROR|SUMMARY|property broken|deadly|Test unit written" "$log" | head -20 >&2 || true
    echo "fuzz.sh: $t reported a fault (log: $log, input in $reports/)" >&2
    status=1
  fi
done
exit $status
