#!/usr/bin/env bash
# Renders every dialog (each page of the settings sheet, the recent input folders, the progress
# dialog mid-batch, the result window, the About box and the help window) into PNG files in
# <build>/screenshots, and again in its scale2/ (GDK_SCALE=2) and dark/ (Adwaita dark) folders,
# under a virtual display when there is no display.
# Usage: scripts/screenshots.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
cmake --build "$build" --target sealbatch-screenshots -j"$(nproc)"
mkdir -p "$build/screenshots" "$build/screenshots/scale2" "$build/screenshots/dark"
./scripts/with-display.sh "$build/tests/ui/sealbatch-screenshots" "$build/screenshots"
# Again at twice the scale (on a screen large enough for it) and in the dark theme: where texts
# are cut off or pictures fade, it shows there.
if [ -n "${DISPLAY:-}" ]; then
    GDK_SCALE=2 ./scripts/with-display.sh "$build/tests/ui/sealbatch-screenshots" \
        "$build/screenshots/scale2"
else
    GDK_SCALE=2 GSETTINGS_BACKEND=memory xvfb-run -a -s '-screen 0 2560x2048x24' \
        "$build/tests/ui/sealbatch-screenshots" "$build/screenshots/scale2"
fi
GTK_THEME=Adwaita:dark ./scripts/with-display.sh "$build/tests/ui/sealbatch-screenshots" \
    "$build/screenshots/dark"
# The desktop window: start page, menus and the summary message (on a display of its own, since
# it is driven with real keys), also at twice the scale and in the dark theme.
cmake --build "$build" --target sealbatch-gui sealbatch_plugin sealbatch-samples -j"$(nproc)"
./scripts/window-screenshots.sh "$build"
GDK_SCALE=2 ./scripts/window-screenshots.sh "$build" "$build/screenshots/scale2"
GTK_THEME=Adwaita:dark ./scripts/window-screenshots.sh "$build" "$build/screenshots/dark"
