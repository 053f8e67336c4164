#!/usr/bin/env bash
# Runs a command with a display for the window tests: the current one when DISPLAY is set,
# otherwise a virtual one (Xvfb) for the command's lifetime.
set -euo pipefail
export GSETTINGS_BACKEND=memory
if [ -n "${DISPLAY:-}" ]; then
    exec "$@"
fi
exec xvfb-run -a -s '-screen 0 1280x1024x24' "$@"
