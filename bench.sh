#!/usr/bin/env bash
# Installs what is missing, builds and runs the benchmarks (never part of the tests).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/configure.sh"
build="${VEXRA_BUILD_DIR:-$root/build}"
exec "$root/bench/run-benchmarks.sh" "$build" "$@"
