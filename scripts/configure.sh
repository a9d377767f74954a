#!/usr/bin/env bash
# Configures (once) and builds the tree in build/. Sourced by run.sh and test.sh.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VEXRA_BUILD_DIR:-$root/build}"
jobs="$(nproc)"
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXRA_WERROR=$werror
fi
cmake --build "$build" -j "$jobs" "$@"
