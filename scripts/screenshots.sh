#!/usr/bin/env bash
# Renders every dialog (each page of the settings sheet, the recent input folders, the progress
# dialog mid-batch, the result window, the About box and the help window) into PNG files in
# <build>/screenshots, and again in its scale2/ (GDK_SCALE=2) and dark/ (Adwaita dark) folders,
# under a virtual display when there is no display; then all of it in German under
# <build>/screenshots/de (a German locale, as scripts/install-deps.sh generates it).
# Usage: scripts/screenshots.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
cmake --build "$build" --target sealbatch-screenshots translations -j"$(nproc)"
# Every dialog into $1: at 1x, again at twice the scale (on a screen large enough for it) and in
# the dark theme, where texts are cut off or pictures fade.
dialogs() {
    mkdir -p "$1" "$1/scale2" "$1/dark"
    ./scripts/with-display.sh "$build/tests/ui/sealbatch-screenshots" "$1"
    if [ -n "${DISPLAY:-}" ]; then
        GDK_SCALE=2 ./scripts/with-display.sh "$build/tests/ui/sealbatch-screenshots" "$1/scale2"
    else
        GDK_SCALE=2 GSETTINGS_BACKEND=memory xvfb-run -a -s '-screen 0 2560x2048x24' \
            "$build/tests/ui/sealbatch-screenshots" "$1/scale2"
    fi
    GTK_THEME=Adwaita:dark ./scripts/with-display.sh "$build/tests/ui/sealbatch-screenshots" \
        "$1/dark"
}
LC_ALL=C.UTF-8 LANGUAGE="" dialogs "$build/screenshots"
# German texts are longer: cut-off labels show there first.
LC_ALL=de_DE.UTF-8 LANGUAGE=de SEALBATCH_LOCALEDIR="$(cd "$build" && pwd)/locale" \
    dialogs "$build/screenshots/de"
# The desktop window: start page, menus and the summary message (on a display of its own, since
# it is driven with real keys), also at twice the scale and in the dark theme.
cmake --build "$build" --target sealbatch-gui sealbatch_plugin sealbatch-samples -j"$(nproc)"
for language in "" de; do
    pictures="$build/screenshots${language:+/$language}"
    ./scripts/window-screenshots.sh "$build" "$pictures" "$language"
    GDK_SCALE=2 ./scripts/window-screenshots.sh "$build" "$pictures/scale2" "$language"
    GTK_THEME=Adwaita:dark ./scripts/window-screenshots.sh "$build" "$pictures/dark" "$language"
done
