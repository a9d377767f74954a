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
else
  # A tree configured before install-deps.sh put a tool on the PATH remembers it
  # as missing (the demo disc without xorriso, its movie without ffmpeg) and
  # would never make what needs it: configure again once the tool is there.
  for tool in xorriso ffmpeg; do
    if grep -q "^VEXRA_[A-Z_]*${tool^^}[A-Z_]*:FILEPATH=.*-NOTFOUND\$" "$build/CMakeCache.txt" 2>/dev/null &&
       command -v "$tool" >/dev/null 2>&1; then
      cmake "$build" >/dev/null
      break
    fi
  done
fi
cmake --build "$build" -j "$jobs" "$@"
