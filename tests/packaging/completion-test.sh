#!/usr/bin/env bash
# Completes command lines with the bash completion of sealbatch and compares what it offers
# with what is expected. Usage: completion-test.sh SEALBATCH COMPLETION_FILE
set -uo pipefail
sealbatch=$1
completion=$2
# shellcheck source=/dev/null
source "$completion" || exit 1

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/in/sub" "$scratch/out"
touch "$scratch/in/a.pdf" "$scratch/in/B.PDF" "$scratch/in/notes.txt"

# Prints, sorted on one line, what completing `line` (words after the program) offers.
offered() {
    local line="$sealbatch $1"
    read -ra COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    _sealbatch
    printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort -u | paste -sd' ' -
}

trim() {
    local text=$1
    text=${text#"${text%%[![:space:]]*}"}
    printf '%s' "${text%"${text##*[![:space:]]}"}"
}

failures=0
# Each case: the words typed after the program | the words offered.
while IFS='|' read -r typed expected; do
    [[ -z $typed ]] && continue
    typed=${typed//@/$scratch}
    expected=${expected//@/$scratch}
    typed=$(trim "$typed")
    [[ $typed == *"<space>" ]] && typed="${typed%<space>} "
    expected=$(trim "$expected")
    actual=$(offered "$typed")
    if [[ $actual != "$expected" ]]; then
        echo "FAIL: sealbatch $typed"
        echo "  expected: $expected"
        echo "  offered:  $actual"
        failures=$((failures + 1))
    fi
done <<'CASES'
<space>                              | generate secure settings verify
se                                   | secure settings
settings<space>                      | reset set show validate
settings se                          | set
--v                                  | --version
secure --ov                          | --overwrite
secure --no-o                        | --no-open-password --no-overwrite
secure -o @/out --al                 | --allow
generate --c                         | --count
generate --count<space>              |
secure --min<space>                  |
secure --method<space>               | alnum pattern pronounceable pronounceable-mixed symbols
secure --method pro                  | pronounceable pronounceable-mixed
generate --method s                  | symbols
secure --allow<space>                | assembly copy edit forms none notes print templates
secure --allow print,c               | print,copy
secure --allow print,copy,           | print,copy,assembly print,copy,edit print,copy,forms print,copy,notes print,copy,templates
secure --allow no                    | none notes
secure -o @/                         | @/in @/out
secure --output @/in/                | @/in/sub
secure -p @/in/                      | @/in/B.PDF @/in/a.pdf @/in/notes.txt @/in/sub
secure @/in/                         | @/in/B.PDF @/in/a.pdf @/in/sub
secure -o @/out @/in/a               | @/in/a.pdf
secure --ke                          | --keep-tree
secure --rep                         | --report
secure --report @/in/                | @/in/B.PDF @/in/a.pdf @/in/notes.txt @/in/sub
secure --js                          | --json
verify --js                          | --json
settings show --                     | --all --help
CASES

# The fixed words must be ones the program accepts: they appear in its help.
help=$("$sealbatch" secure --help)
for word in pronounceable pronounceable-mixed symbols alnum pattern \
    print edit notes forms templates assembly copy none; do
    if ! grep -q -- "$word" <<<"$help"; then
        echo "FAIL: the completion offers '$word', which 'sealbatch secure --help' never names"
        failures=$((failures + 1))
    fi
done

if ((failures > 0)); then
    echo "$failures completion case(s) failed"
    exit 1
fi
echo "all completion cases passed"
