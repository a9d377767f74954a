#!/usr/bin/env bash
# Installs what is missing, builds, and runs Vexra.
#   ./run.sh                 boots the bundled demo disc (built with the program)
#   ./run.sh disco.iso       boots a disc image
#   ./run.sh programa.elf    translates any R5900 ELF into a program of its own
#                            (tools/vexra-build, once per ELF) and boots it
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$root/scripts/install-deps.sh"
build="${VEXRA_BUILD_DIR:-$root/build}"
if [ $# -eq 0 ]; then
  "$root/scripts/configure.sh" --target vexra
  exec "$build/app/vexra" "$build/app/demo.iso"
fi
# A program carries the translation of one ELF, so a bare ELF gets its own.
if [ -f "$1" ] && [ "$(head -c 4 "$1" | od -An -tx1 | tr -d ' \n')" = "7f454c46" ]; then
  program="$root/build-programs/bin/$(basename "${1%.*}")"
  "$root/tools/vexra-build" "$1" -o "$program" --build-dir "$root/build-programs/runtime"
  exec "$program" "$@"
fi
"$root/scripts/configure.sh" --target vexra
exec "$build/app/vexra" "$@"
