#!/usr/bin/env bash
# Times securing a corpus side by side: `sealbatch secure` (one process) with a CSV and with an
# XML password file (whose records also go to the journal), a shell loop that runs the qpdf
# command once per file, and the plain libqpdf loop in one process.
# Usage: bench/secure-corpus.sh [build-folder] [small-count] [large-count] [large-MB] [runs]
#                               [shell: yes|no]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
small=${2:-300}
large=${3:-4}
large_mb=${4:-20}
runs=${5:-3}
shell_loop=${6:-yes}

work=$(mktemp -d "${TMPDIR:-/tmp}/sealbatch-corpus-XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
unset XDG_DOCUMENTS_DIR XDG_CONFIG_HOME
mkdir -p "$HOME"

"$build/sealbatch-samples" corpus "$work/corpus" --small "$small" --large "$large" \
    --large-mb "$large_mb"

# Best wall-clock seconds of $runs runs of "$@"; the output folder is emptied before each run.
best_of() {
    local out=$1
    shift
    local best=""
    for _ in $(seq "$runs"); do
        rm -rf "$out"
        mkdir -p "$out"
        local start end
        start=$(date +%s.%N)
        "$@" >/dev/null || { echo "secure-corpus: $1 failed" >&2; exit 1; }
        end=$(date +%s.%N)
        best=$(echo "$start $end $best" | awk '{t=$2-$1; if ($3=="" || t<$3) print t; else print $3}')
    done
    echo "$best"
}

with_sealbatch() {
    "$build/sealbatch" secure "$1" -o "$2" -p "$2/Passwords.csv" -q --allow print
}

with_sealbatch_xml() {
    "$build/sealbatch" secure "$1" -o "$2" -p "$2/Passwords.xml" -q --allow print
}

with_shell_loop() {
    local f
    for f in "$1"/*.pdf; do
        qpdf --encrypt Open7pass Perm9pass 128 --use-aes=y --extract=n -- "$f" "$2/$(basename "$f")"
    done
}

with_plain_libqpdf() {
    "$build/bench/sealbatch-qpdf-loop" "$1" "$2"
}

printf '%-18s %6s %12s %12s %12s %12s %14s %14s\n' corpus files sealbatch sealbatch-xml \
    shell-qpdf libqpdf "sealbatch/lib" "shell/sealbatch"
for set in small large; do
    input="$work/corpus/$set"
    files=$(find "$input" -name '*.pdf' | wc -l)
    [ "$files" -gt 0 ] || continue
    size=$(du -sm "$input" | cut -f1)
    ours=$(best_of "$work/out-ours" with_sealbatch "$input" "$work/out-ours")
    xml=$(best_of "$work/out-xml" with_sealbatch_xml "$input" "$work/out-xml")
    shell=0
    if [ "$shell_loop" = yes ]; then
        shell=$(best_of "$work/out-shell" with_shell_loop "$input" "$work/out-shell")
    fi
    plain=$(best_of "$work/out-plain" with_plain_libqpdf "$input" "$work/out-plain")
    awk -v s="$set (${size} MB)" -v n="$files" -v o="$ours" -v x="$xml" -v sh="$shell" \
        -v p="$plain" \
        'BEGIN { printf "%-18s %6d %11.3fs %11.3fs %11.3fs %11.3fs %13.2fx %13.1fx\n", s, n, o, x, sh, p, o/p, sh/o }'
done
echo "(best of $runs runs each; sealbatch/lib should be at most 1.2, shell/sealbatch at least 10 on the small corpus)"
