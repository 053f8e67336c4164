#!/usr/bin/env bash
# Shows what Sealbatch does on a folder of sample documents, from a fresh home folder so that
# the user's own settings and documents stay untouched.
set -euo pipefail
build=${1:-build}
sealbatch="$(cd "$build" && pwd)/sealbatch"
samples_tool="$(cd "$build" && pwd)/sealbatch-samples"
demo_home=$(mktemp -d "${TMPDIR:-/tmp}/sealbatch-demo-XXXXXX")
export HOME="$demo_home"
unset XDG_DOCUMENTS_DIR XDG_CONFIG_HOME

input="$demo_home/Samples"
output="$demo_home/Secured"
passwords="$output/Passwords.csv"
"$samples_tool" demo "$input"

echo "== Input documents"
(cd "$input" && find . -name '*.pdf' | sort)
echo
echo "== sealbatch secure \"$input\" -o \"$output\" -p \"$passwords\" --allow print,copy"
status=0
"$sealbatch" secure "$input" -o "$output" -p "$passwords" --allow print,copy 2>&1 || status=$?
echo "(exit status $status: 0 all secured, 1 some documents failed, 2 nothing ran)"
echo
echo "== Secured copies"
(cd "$output" && ls -1 ./*.pdf)
echo
echo "== Password file $passwords"
cat "$passwords"
echo
first=$(head -n 1 "$passwords")
first_path=$(printf '%s' "$first" | cut -d, -f2)
first_password=$(printf '%s' "$first" | cut -d, -f3 | tr -d '"')
if command -v pdfinfo >/dev/null 2>&1; then
    echo "== pdfinfo of $(basename "$first_path") with its open password"
    pdfinfo -upw "$first_password" "$first_path" | grep -E '^(Pages|Encrypted)'
    echo "== ... and without it"
    pdfinfo "$first_path" 2>&1 | head -n 1 || true
fi
echo
echo "Everything is in $demo_home"
