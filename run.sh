#!/usr/bin/env bash
# Installs what is missing, builds, and runs Vexra.
#   ./run.sh                 boots the imported disc ("datos") if there is one,
#                            else the bundled demo disc (built with the program)
#   ./run.sh --demo          boots the bundled demo disc even when a disc was imported
#   ./run.sh disco.iso       boots a disc image
#   ./run.sh programa.elf    translates any R5900 ELF into a program of its own
#                            (tools/vexra-build, once per ELF) and boots it
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$root/scripts/install-deps.sh"
build="${VEXRA_BUILD_DIR:-$root/build}"
if [ $# -eq 0 ] || { [ $# -eq 1 ] && [ "$1" = "--demo" ]; }; then
  "$root/scripts/configure.sh" --target vexra
  # A disc imported into "datos" (beside the program, or in the user's data folder
  # unless portable.txt says otherwise) is what the player means to play: the
  # program's own boot search finds it, checks it, and without one boots the single
  # image beside it. demo.iso is named only when there is no "datos" to look at.
  data_home="${XDG_DATA_HOME:-$HOME/.local/share}"
  if [ $# -eq 0 ] && { [ -d "$build/app/datos" ] ||
    { [ ! -e "$build/app/portable.txt" ] && [ -d "$data_home/Vexra/datos" ]; }; }; then
    exec "$build/app/vexra"
  fi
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
