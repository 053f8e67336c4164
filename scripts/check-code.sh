#!/usr/bin/env bash
# Code checks of CI, beside the tests: formatting, clang-tidy on the system and host code, and
# every header compiling on its own. Usage: scripts/check-code.sh [BUILD]; BUILD (default
# build/) must hold a configured tree, for its compile_commands.json.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
jobs=$(nproc)
failed=0

mapfile -t sources < <(find src host cli tests bench -name '*.cpp' -o -name '*.h' | sort)

echo "check-code: formatting (.clang-format)"
if ! clang-format --dry-run --Werror "${sources[@]}"; then
    echo "check-code: run 'make format' and commit the result" >&2
    failed=1
fi

echo "check-code: clang-tidy on src/ and host/ (.clang-tidy)"
if [ ! -f "$build/compile_commands.json" ]; then
    echo "check-code: $build/compile_commands.json is missing; configure the build first" >&2
    exit 2
fi
mapfile -t tidied < <(find src host -name '*.cpp' | sort)
tidy_one() {
    local file=$1 build=$2
    local extra=()
    # clang 14 cannot instantiate libqpdf's JSON with libstdc++ 12 in C++20 mode; files that
    # include libqpdf are checked as C++17 with the C++20 extensions clang knows.
    if grep -q '#include <qpdf/' "$file"; then
        extra=(--extra-arg=-std=c++17 --extra-arg=-Wno-c++20-extensions
               --extra-arg=-Wno-c++20-designator)
    fi
    clang-tidy -p "$build" --quiet "${extra[@]}" "$file" 2>/dev/null
}
export -f tidy_one
if ! printf '%s\n' "${tidied[@]}" | xargs -P "$jobs" -I{} bash -c 'tidy_one "$1" "$2"' _ {} "$build"; then
    failed=1
fi

echo "check-code: every header compiles on its own"
flags=(-std=c++20 -fsyntax-only -Wall -Wextra -Werror -Isrc -Ihost -Ihost/abi -Icli
       -Itests/support -DPOINTERHOLDER_TRANSITION=4)
read -r -a packages <<<"$(pkg-config --cflags tinyxml libqpdf)"
flags+=("${packages[@]}")
if [ -d src/ui ] && command -v wx-config >/dev/null; then
    read -r -a wx <<<"$(wx-config --cxxflags)"
    flags+=("${wx[@]}")
fi
mapfile -t headers < <(find src host cli tests bench -name '*.h' | sort)
check_header() {
    local header=$1
    shift
    if ! printf '#include "%s"\n' "$PWD/$header" | g++ "$@" -x c++ - 2>&1; then
        echo "check-code: $header does not compile on its own" >&2
        return 1
    fi
}
export -f check_header
if ! printf '%s\n' "${headers[@]}" | xargs -P "$jobs" -I{} bash -c 'check_header "$@"' _ {} "${flags[@]}"; then
    failed=1
fi

if [ "$failed" -ne 0 ]; then
    echo "check-code: FAILED" >&2
    exit 1
fi
echo "check-code: all checks passed"
