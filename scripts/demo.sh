#!/usr/bin/env bash
# Shows what Sealbatch does, from a fresh home folder so the user's own settings stay untouched.
set -euo pipefail
build=${1:-build}
sealbatch="$build/sealbatch"
demo_home=$(mktemp -d "${TMPDIR:-/tmp}/sealbatch-demo-XXXXXX")
export HOME="$demo_home"
unset XDG_DOCUMENTS_DIR XDG_CONFIG_HOME

echo "== Default settings"
"$sealbatch" settings show
echo
echo "== Checking the settings as a run would"
"$sealbatch" settings validate
echo
echo "Demo home folder: $demo_home"
