#!/usr/bin/env bash
# Times `sealbatch verify` on a secured corpus with one thread and with more: checking a copy is
# independent of the others, so the run should scale with the cores. Also checks that every run
# prints the same report.
# Usage: bench/verify-records.sh [build-folder] [copies] [runs] [jobs...]
#   jobs: the --jobs values to time (default: 1 2 and the number of cores)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
copies=${2:-400}
runs=${3:-3}
shift $(($# < 3 ? $# : 3))
jobs=("$@")
if [ ${#jobs[@]} -eq 0 ]; then
    jobs=(1 2)
    [ "$(nproc)" -le 2 ] || jobs+=("$(nproc)")
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/sealbatch-verify-XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
unset XDG_DOCUMENTS_DIR XDG_CONFIG_HOME
mkdir -p "$HOME"

"$build/sealbatch-samples" corpus "$work/corpus" --small "$copies" --large 0 >/dev/null
"$build/sealbatch" secure "$work/corpus" -o "$work/out" -p "$work/Passwords.csv" \
    --permissions-password -q >/dev/null
records=$(wc -l <"$work/Passwords.csv")

echo "verify on $records records ($(nproc) cores), best of $runs runs:"
printf '%-8s %10s %14s %8s\n' jobs seconds ms/record speedup
first=""
for n in "${jobs[@]}"; do
    best=""
    for _ in $(seq "$runs"); do
        start=$(date +%s.%N)
        "$build/sealbatch" verify --jobs "$n" "$work/Passwords.csv" >"$work/report-$n.txt" ||
            { echo "verify-records: verify --jobs $n failed" >&2; exit 1; }
        end=$(date +%s.%N)
        best=$(echo "$start $end $best" | awk '{t=$2-$1; if ($3=="" || t<$3) print t; else print $3}')
    done
    [ -n "$first" ] || first=$best
    cmp -s "$work/report-${jobs[0]}.txt" "$work/report-$n.txt" ||
        { echo "verify-records: --jobs $n printed another report" >&2; exit 1; }
    awk -v n="$n" -v t="$best" -v r="$records" -v f="$first" \
        'BEGIN { printf "%-8s %10.3f %14.3f %8.2f\n", n, t, 1000 * t / r, f / t }'
done
