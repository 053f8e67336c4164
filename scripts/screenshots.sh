#!/usr/bin/env bash
# Renders every dialog (each page of the settings sheet, the recent input folders, the progress
# dialog mid-batch, the result window, the About box and the help window) into PNG files in
# <build>/screenshots, under a virtual display when there is no display.
# Usage: scripts/screenshots.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
cmake --build "$build" --target sealbatch-screenshots -j"$(nproc)"
mkdir -p "$build/screenshots"
./scripts/with-display.sh "$build/tests/ui/sealbatch-screenshots" "$build/screenshots"
# The desktop window: start page, menus and the summary message (on a display of its own, since
# it is driven with real keys).
cmake --build "$build" --target sealbatch-gui sealbatch_plugin sealbatch-samples -j"$(nproc)"
./scripts/window-screenshots.sh "$build"
