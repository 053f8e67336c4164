#!/usr/bin/env bash
# Renders what a user sees of the desktop window into PNG files: the start page, the Extensions
# menu, the help menu's About Extensions submenu, the result window after securing the sample
# documents, the workspace with that run among the last runs, and Verify's message on it. Runs on a virtual display of its own, from a fresh home folder.
# With a language (de), the window runs under that language's locale and its pictures land in
# FOLDER; the titles and keys it is driven by are looked up in the catalog.
#
#   scripts/window-screenshots.sh [BUILD [FOLDER [LANGUAGE]]]    (PNGs land in FOLDER,
#                                                                 BUILD/screenshots/ by default)
# With GDK_SCALE=2 the virtual display is twice as large, so that the window fits as it does at 1x.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
out="${2:-$build/screenshots}"
language="${3:-}"
mkdir -p "$out"
out=$(cd "$out" && pwd)

if [ -z "${SEALBATCH_SCREENSHOTS_DISPLAY:-}" ]; then
    export SEALBATCH_SCREENSHOTS_DISPLAY=1
    screen=1024x768
    if [ "${GDK_SCALE:-1}" = 2 ]; then
        screen=2048x1536
    fi
    exec xvfb-run -a -s "-screen 0 ${screen}x24" "$0" "$build" "$out" "$language"
fi
if [ -n "$language" ]; then
    export LC_ALL="${language}_$(echo "$language" | tr '[:lower:]' '[:upper:]').UTF-8"
    export LANGUAGE="$language"
else
    export LC_ALL=C.UTF-8
    unset LANGUAGE
fi
# A text as the window shows it, and the key of a label's mnemonic (the letter after its '&').
shown() {
    if [ -n "$language" ]; then
        TEXTDOMAINDIR="$build/locale" gettext -d sealbatch "$1"
    else
        printf '%s' "$1"
    fi
}
key_of() {
    shown "$1" | sed 's/.*&\(.\).*/\1/' | tr '[:upper:]' '[:lower:]'
}

home=$(mktemp -d "${TMPDIR:-/tmp}/sealbatch-window-XXXXXX")
trap 'kill "$gui" 2>/dev/null || true; cp "$home/gui.log" "$out/window.log"; rm -rf "$home"' EXIT
export HOME="$home" GSETTINGS_BACKEND=memory
unset XDG_DOCUMENTS_DIR XDG_CONFIG_HOME
"$build/sealbatch-samples" demo "$home/Samples" >/dev/null

"$build/sealbatch-gui" 2>"$home/gui.log" &
gui=$!

# Waits for a visible window titled like $1 (at least $2 of them) and gives it the keyboard.
focus() {
    local ids
    for _ in $(seq 1 150); do
        ids=$(xdotool search --onlyvisible --name "$1" 2>/dev/null || true)
        if [ "$(echo "$ids" | grep -c .)" -ge "${2:-1}" ]; then
            xdotool windowfocus --sync "$(echo "$ids" | tail -1)"
            sleep 0.5
            return
        fi
        sleep 0.2
    done
    echo "window-screenshots: no window titled $1; the screen is in $out/failed.png" >&2
    import -window root "$out/failed.png"
    exit 1
}
shot() {
    import -window root "$out/$1.png"
    echo "$out/$1.png"
}

extensions=$(key_of 'E&xtensions')
focus '^Sealbatch$'
shot window-start-page
xdotool key "alt+$extensions"
sleep 0.5
shot window-extensions-menu
xdotool key Escape
sleep 0.3
xdotool key "alt+$(key_of '&Help')" Down Right
sleep 0.5
shot window-about-extensions-menu
xdotool key Escape Escape Escape
sleep 0.3

xdotool key "alt+$extensions" "$(key_of '&Secure Files...')"
focus "^$(shown 'Sealbatch Plug-in Settings')\$"
shot window-settings
xdotool key alt+o
chooser="^$(shown 'Select input folder:')\$"
focus "$chooser"
shot window-folder-chooser
xdotool key ctrl+l
xdotool type --delay 30 "$home/Samples/"
sleep 0.5
# Drop what the chooser completed by itself; Return opens the folder (or already chooses it).
xdotool key Delete Return
sleep 1
if xdotool search --onlyvisible --name "$chooser" >/dev/null 2>&1; then
    xdotool key alt+o
fi
focus "^$(shown 'Sealbatch Results')\$"
shot window-result
xdotool key Return
focus '^Sealbatch$'
# The workspace with the run among the last runs, then Verify's message on it.
shot window-workspace-last-runs
xdotool key "alt+$(key_of '&Last runs:')" "alt+$(key_of '&Verify')"
focus '^Sealbatch$' 2
shot window-verify-message
xdotool key Return
focus '^Sealbatch$'
xdotool key ctrl+q
wait "$gui"
