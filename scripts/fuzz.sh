#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz with clang's libFuzzer (ASan + UBSan) and runs each for
# FUZZ_SECONDS (default 60) on its seed corpus, then prints per target the executions per second,
# the coverage reached and what was found.
#
# Usage: scripts/fuzz.sh [--regression] [BUILD] [TARGET...]
#   BUILD defaults to build-fuzz; TARGETs default to all of them.
#   --regression: the check CI runs. Each target runs every input of tests/fuzz/corpus/<target>
#   and then FUZZ_RUNS (default 20000) more inputs mutated from it with a fixed seed, so that the
#   same code gives the same result every time (at most FUZZ_SECONDS, default 60, each), without
#   keeping what it finds; a crash fails the script.
# What a run finds is written to BUILD/findings/<target>-crash-... (the input that caused it);
# inputs that reach new code are kept in BUILD/corpus/<target>. Once the fault is mended, copy the
# crashing input into tests/fuzz/corpus/<target>/ so that it stays a regression case for ever.
set -euo pipefail
cd "$(dirname "$0")/.."

regression=0
if [ "${1:-}" = "--regression" ]; then
    regression=1
    shift
fi
build=${1:-build-fuzz}
shift || true
seconds=${FUZZ_SECONDS:-60}
runs=${FUZZ_RUNS:-20000}

CC=clang CXX=clang++ cmake -S . -B "$build" -DSEALBATCH_FUZZ=ON -DSEALBATCH_WERROR=ON \
    -DSEALBATCH_BUILD_TESTS=OFF -DSEALBATCH_BUILD_BENCH=OFF -DSEALBATCH_BUILD_UI=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz-targets

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    mapfile -t targets < <(sed -n 's/^    \(Fuzz[A-Za-z]*\)$/\1/p' tests/fuzz/CMakeLists.txt)
fi

mkdir -p "$build/findings" "$build/logs"
failed=0
crashed=0
printf '%-22s %10s %10s %8s %8s %10s  %s\n' target runs exec/s cov ft corpus found
for target in "${targets[@]}"; do
    seeds=tests/fuzz/corpus/$target
    log=$build/logs/$target.log
    if [ $regression -eq 1 ]; then
        work=$(mktemp -d)
    else
        work=$build/corpus/$target
        mkdir -p "$work"
    fi
    options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
             -artifact_prefix="$build/findings/$target-")
    if [ $regression -eq 1 ]; then
        options+=(-seed=1 -runs="$runs")
    fi
    if [ -f "tests/fuzz/$target.dict" ]; then
        options+=(-dict="tests/fuzz/$target.dict")
    fi
    status=0
    "$build/tests/fuzz/$target" "${options[@]}" "$work" "$seeds" >"$log" 2>&1 || status=$?
    [ $regression -eq 1 ] && rm -rf "$work"
    done_line=$(grep -E '^#[0-9]+[[:space:]]+(DONE|pulse|NEW|REDUCE|INITED)' "$log" | tail -1 || true)
    executed=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$done_line")
    ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$done_line")
    corpus=$(sed -n 's/.* corp: \([0-9]*\/[0-9a-zA-Z]*\).*/\1/p' <<<"$done_line")
    found=nothing
    if [ $status -ne 0 ]; then
        failed=1
        crashed=$((crashed + 1))
        artifact=$(sed -n 's/.*Test unit written to \(.*\)/\1/p' "$log" | tail -1)
        why=$(grep -m1 -E 'broken rule|ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error' "$log" || true)
        found="CRASH (exit $status): ${why:-see $log}; input: ${artifact:-none written}"
    fi
    printf '%-22s %10s %10s %8s %8s %10s  %s\n' "$target" "${executed:--}" "${speed:--}" "${cov:--}" \
        "${ft:--}" "${corpus:--}" "$found"
done
echo "fuzz: $((${#targets[@]} - crashed)) passed, $crashed failed"
if [ $failed -ne 0 ]; then
    echo "fuzz: a target crashed; its log is in $build/logs/ and the input in $build/findings/" >&2
fi
exit $failed
