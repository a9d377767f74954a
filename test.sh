#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/configure.sh"
build="${VEXRA_BUILD_DIR:-$root/build}"
cd "$build"
exec ctest -j "$(nproc)" --output-on-failure --timeout 600
