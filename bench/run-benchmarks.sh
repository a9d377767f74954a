#!/usr/bin/env bash
# Runs every benchmark program built under <build>/bench (names bench_*),
# optionally only those whose name matches the second argument.
set -euo pipefail
build="$1"; filter="${2:-}"
found=0
while IFS= read -r -d '' exe; do
  name="$(basename "$exe")"
  if [ -n "$filter" ] && [[ "$name" != *"$filter"* ]]; then continue; fi
  found=1
  echo "== $name"
  "$exe" --benchmark_counters_tabular=true
done < <(find "$build/bench" -type f -name 'bench_*' -perm -u+x -print0 | sort -z)
[ "$found" = 1 ] || echo "no benchmarks built"
