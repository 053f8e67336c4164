#!/usr/bin/env bash
# Runs every benchmark executable (sealbatch_bench_*) found in a build folder.
# Usage: scripts/run-benchmarks.sh [build-folder] [extra benchmark arguments...]
set -euo pipefail

build="${1:-build}"
shift || true

if [ ! -d "$build" ]; then
    echo "run-benchmarks: no build folder '$build'; build first (make build)" >&2
    exit 1
fi

mapfile -t benches < <(find "$build" -type f -name 'sealbatch_bench_*' -perm -u+x | sort)
if [ ${#benches[@]} -eq 0 ]; then
    echo "run-benchmarks: no benchmark executables in '$build'" >&2
    exit 1
fi

status=0
for bench in "${benches[@]}"; do
    echo "== $(basename "$bench")"
    "$bench" "$@" || status=1
done
exit $status
