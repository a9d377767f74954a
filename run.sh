#!/usr/bin/env bash
# Installs what is missing, builds, and runs Vexra.
#   ./run.sh                 boots the bundled demo disc (built with the program)
#   ./run.sh disco.iso       boots a disc image (or an ELF, or a data folder)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/configure.sh" --target vexra
build="${VEXRA_BUILD_DIR:-$root/build}"
if [ $# -eq 0 ]; then
  exec "$build/app/vexra" "$build/app/demo.iso"
fi
exec "$build/app/vexra" "$@"
