#!/bin/sh
# Runs "$@" with an X display: the caller's DISPLAY when one is set, otherwise a
# private Xvfb (Mesa llvmpipe gives a real OpenGL 3.3 core context). The server
# picks a free display number itself (-displayfd), so tests started side by
# side never race for the same one, as guessing a free number would. It never
# resets (-noreset): by default the server starts over each time its last
# client leaves, and a client connecting meanwhile (the next test's window, a
# test's own X client) has its connection reset.
#
# Killed outright, this script cannot stop its server: the server is started
# to die with it (setpriv's parent-death signal), and its folder, named after
# this script's process, is swept by the next test (tests/support/temp_folder.h).
if [ -n "${DISPLAY:-}" ]; then
  exec "$@"
fi
dir=$(mktemp -d "${TMPDIR:-/tmp}/vexra-display-p$$-XXXXXX") || exit 1
with_me=""
if command -v setpriv >/dev/null 2>&1; then with_me="setpriv --pdeathsig KILL"; fi
$with_me Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$dir/display" >"$dir/log" 2>&1 &
server=$!
stop_server() {
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  rm -rf "$dir"
}
trap 'stop_server; exit 143' TERM
trap 'stop_server; exit 130' INT
tries=0
until [ -s "$dir/display" ]; do
  if ! kill -0 "$server" 2>/dev/null || [ "$tries" -ge 600 ]; then
    echo "with-display: Xvfb did not start:" >&2
    cat "$dir/log" >&2
    stop_server
    exit 1
  fi
  tries=$((tries + 1))
  sleep 0.05
done
DISPLAY=":$(cat "$dir/display")"
export DISPLAY
unset XAUTHORITY
"$@"
status=$?
stop_server
exit "$status"
