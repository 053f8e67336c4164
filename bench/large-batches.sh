#!/usr/bin/env bash
# Times large batches in one session, the ways of securing alternating run by run:
#   jobs1      sealbatch secure --jobs 1, CSV password file
#   default    sealbatch secure (one job per core), CSV password file
#   default-xml  sealbatch secure (one job per core), XML password file
#   default-alloc  the default with the allocator library ALLOCATOR preloaded (when set)
#   default-stock  the default with libqpdf's stock crypto provider (SEALBATCH_CRYPTO=stock)
#   libqpdf    the plain libqpdf loop in one process (bench/sealbatch-qpdf-loop)
#   qpdf-cmd   a shell loop running the qpdf command once per file (only for corpora of at most
#              QPDF_CMD_MAX files: it takes tens of milliseconds a file)
# and, for the 10,000 corpus, the default on a terminal (through `script`) against -q.
# Prints per corpus and way: best wall time, time per document, peak memory (max RSS of the
# child, from /usr/bin/time), and the ratios the targets speak of.
# Usage: bench/large-batches.sh [build-folder] [runs] [corpora...]
#   corpora: numbers of small documents (default 1000 10000 100000) and "large" (4 × 24 MB).
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
runs=${2:-3}
shift $(($# < 2 ? $# : 2))
corpora=("$@")
[ ${#corpora[@]} -gt 0 ] || corpora=(1000 10000 100000 large)
qpdf_cmd_max=${QPDF_CMD_MAX:-1000}
# ALLOCATOR=/path/to/libmalloc.so adds the default run with that allocator preloaded.
allocator=${ALLOCATOR:-}
large_mb=${LARGE_MB:-24}

work=$(mktemp -d "${TMPDIR:-/tmp}/sealbatch-large-XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
unset XDG_DOCUMENTS_DIR XDG_CONFIG_HOME
mkdir -p "$HOME"

has_jobs=no
# Not piped into grep -q: with pipefail, grep closing the pipe early could fail the check.
if [[ $("$build/sealbatch" secure --help 2>/dev/null) == *--jobs* ]]; then
    has_jobs=yes
fi

# run_timed OUT-FOLDER COMMAND...: prints "seconds peak-KiB"; the output folder is emptied first.
run_timed() {
    local out=$1
    shift
    rm -rf "$out"
    mkdir -p "$out"
    # The previous run's files reach the disk now, not while this one is timed.
    sync
    local stats="$work/time.txt"
    if ! /usr/bin/time -f '%e %M' -o "$stats" "$@" >/dev/null 2>"$work/stderr.txt"; then
        echo "large-batches: $* failed:" >&2
        tail -5 "$work/stderr.txt" >&2
        exit 1
    fi
    tail -1 "$stats"
}

way_command() {
    local way=$1 input=$2 out=$3
    case $way in
        jobs1)
            if [ "$has_jobs" = yes ]; then
                echo "$build/sealbatch secure $input -o $out -p $out/Passwords.csv -q --jobs 1"
            else
                echo "$build/sealbatch secure $input -o $out -p $out/Passwords.csv -q"
            fi
            ;;
        default) echo "$build/sealbatch secure $input -o $out -p $out/Passwords.csv -q" ;;
        default-xml) echo "$build/sealbatch secure $input -o $out -p $out/Passwords.xml -q" ;;
        default-stock)
            echo "env SEALBATCH_CRYPTO=stock $build/sealbatch secure $input -o $out -p $out/Passwords.csv -q"
            ;;
        default-alloc)
            echo "env LD_PRELOAD=$allocator $build/sealbatch secure $input -o $out -p $out/Passwords.csv -q"
            ;;
        terminal)
            # A pseudo-terminal, so that the progress line is drawn.
            echo "script -qec '$build/sealbatch secure $input -o $out -p $out/Passwords.csv' /dev/null"
            ;;
        libqpdf) echo "$build/bench/sealbatch-qpdf-loop $input $out" ;;
        qpdf-cmd) echo "bash $work/qpdf-loop.sh $input $out" ;;
    esac
}

cat >"$work/qpdf-loop.sh" <<'EOF'
for f in "$1"/*.pdf; do
    qpdf --encrypt Open7pass Perm9pass 128 --use-aes=y --extract=n -- "$f" "$2/$(basename "$f")"
done
EOF

printf '%-12s %-12s %8s %10s %12s %10s\n' corpus way files best-s ms/doc peak-MiB
declare -A best peak
for corpus in "${corpora[@]}"; do
    input="$work/corpus-$corpus"
    if [ "$corpus" = large ]; then
        "$build/sealbatch-samples" corpus "$input" --small 0 --large 4 --large-mb "$large_mb"
        input="$input/large"
    else
        "$build/sealbatch-samples" corpus "$input" --small "$corpus" --large 0
        input="$input/small"
    fi
    files=$(find "$input" -name '*.pdf' | wc -l)
    ways=(jobs1 default default-xml default-stock libqpdf)
    [ -n "$allocator" ] && ways+=(default-alloc)
    [ "$files" -le "$qpdf_cmd_max" ] && ways+=(qpdf-cmd)
    [ "$corpus" = 10000 ] && ways+=(terminal)
    for way in "${ways[@]}"; do
        best[$corpus,$way]=""
        peak[$corpus,$way]=0
    done
    for _ in $(seq "$runs"); do
        for way in "${ways[@]}"; do
            # shellcheck disable=SC2046
            read -r seconds kib < <(eval run_timed "$work/out" $(way_command "$way" "$input" "$work/out"))
            b=${best[$corpus,$way]}
            if [ -z "$b" ] || awk -v t="$seconds" -v b="$b" 'BEGIN { exit !(t < b) }'; then
                best[$corpus,$way]=$seconds
            fi
            [ "$kib" -gt "${peak[$corpus,$way]}" ] && peak[$corpus,$way]=$kib
        done
    done
    for way in "${ways[@]}"; do
        awk -v c="$corpus" -v w="$way" -v n="$files" -v s="${best[$corpus,$way]}" \
            -v k="${peak[$corpus,$way]}" \
            'BEGIN { printf "%-12s %-12s %8d %10.2f %12.4f %10.1f\n", c, w, n, s, 1000*s/n, k/1024 }'
    done
    awk -v c="$corpus" -v d="${best[$corpus,default]}" -v j="${best[$corpus,jobs1]}" \
        -v l="${best[$corpus,libqpdf]}" \
        'BEGIN { printf "%-12s default/libqpdf %.2f   default/jobs1 %.2f   jobs1/libqpdf %.2f\n", c, d/l, d/j, j/l }'
    if [ -n "${best[$corpus,qpdf-cmd]:-}" ]; then
        awk -v c="$corpus" -v d="${best[$corpus,default]}" -v q="${best[$corpus,qpdf-cmd]}" \
            'BEGIN { printf "%-12s qpdf-cmd/default %.1f\n", c, q/d }'
    fi
    awk -v c="$corpus" -v d="${best[$corpus,default]}" -v s="${best[$corpus,default-stock]}" \
        'BEGIN { printf "%-12s default/default-stock %.3f\n", c, d/s }'
    if [ -n "${best[$corpus,default-alloc]:-}" ]; then
        awk -v c="$corpus" -v d="${best[$corpus,default]}" -v a="${best[$corpus,default-alloc]}" \
            'BEGIN { printf "%-12s default-alloc/default %.3f\n", c, a/d }'
    fi
    if [ -n "${best[$corpus,terminal]:-}" ]; then
        awk -v c="$corpus" -v d="${best[$corpus,default]}" -v t="${best[$corpus,terminal]}" \
            'BEGIN { printf "%-12s terminal/quiet %.3f\n", c, t/d }'
    fi
    rm -rf "$work/corpus-$corpus" "$work/out"
done
for way in jobs1 default default-xml libqpdf; do
    if [ -n "${best[10000,$way]:-}" ] && [ -n "${best[100000,$way]:-}" ]; then
        awk -v w="$way" -v a="${best[10000,$way]}" -v b="${best[100000,$way]}" \
            'BEGIN { printf "%-12s per document 100k/10k %.3f\n", w, (b/100000)/(a/10000) }'
    fi
done
echo "(best of $runs alternating runs; peak memory is the largest max RSS; --jobs: $has_jobs;"
echo " load at the end: $(cut -d' ' -f1-3 /proc/loadavg))"
echo "targets: default/libqpdf <= 0.6 at 10000; 100k/10k <= 1.10; peak < 64 MiB at 100000;"
echo "         terminal/quiet <= 1.03"
