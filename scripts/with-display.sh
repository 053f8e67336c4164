#!/usr/bin/env bash
# Runs a command with a display for the window tests: the current one when DISPLAY is set,
# otherwise a virtual one (Xvfb) for the command's lifetime.
#
# An X server resets whenever its last client leaves, unless told not to, and a window test that
# connects during the reset fails with "Unable to initialize GTK+"; tests come and go all the
# time. Our own server gets -noreset; a display we are given is held by one client meanwhile.
set -euo pipefail
export GSETTINGS_BACKEND=memory
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s '-screen 0 1280x1024x24 -noreset' "$@"
fi
xprop -root -spy >/dev/null 2>&1 &
holder=$!
trap 'kill "$holder" 2>/dev/null || true' EXIT
"$@"
