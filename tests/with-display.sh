#!/bin/sh
# Runs "$@" with an X display: the caller's DISPLAY when one is set, otherwise a
# private Xvfb (Mesa llvmpipe gives a real OpenGL 3.3 core context).
if [ -n "${DISPLAY:-}" ]; then
  exec "$@"
fi
exec xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
