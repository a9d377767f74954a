#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/configure.sh"
build="${VEXRA_BUILD_DIR:-$root/build}"
cd "$build"
# A test that fails is run once more: a few window and program tests still
# miss their deadline when the machine is overloaded; a real fault fails twice.
exec ctest -j "$(nproc)" --output-on-failure --timeout 600 --repeat until-pass:2
