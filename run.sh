#!/usr/bin/env bash
# Installs what is missing, builds, and runs Vexra.
#   ./run.sh                 boots the bundled demo
#   ./run.sh disco.iso       boots a disc image (or an ELF, or a data folder)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/configure.sh" --target vexra
build="${VEXRA_BUILD_DIR:-$root/build}"
exec "$build/app/vexra" "$@"
