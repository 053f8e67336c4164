#!/usr/bin/env bash
# Completes command lines with the completion of sealbatch in bash, zsh and fish, each shell's own
# way, and compares what each offers with what is expected.
# Usage: completion-test.sh SEALBATCH BASH_COMPLETION ZSH_COMPLETION FISH_COMPLETION
set -uo pipefail
sealbatch=$1
bash_completion=$2
zsh_completion=$3
fish_completion=$4
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=/dev/null
source "$bash_completion" || exit 1
for shell in zsh fish; do
    if ! command -v "$shell" >/dev/null; then
        echo "FAIL: $shell is not installed (scripts/install-deps.sh installs it)"
        exit 1
    fi
done
# zsh finds a completion function by its file name in a folder on fpath.
zsh_folder=$(mktemp -d)
cp "$zsh_completion" "$zsh_folder/_sealbatch"
# The first run writes the dump of completion functions that the others read.
zsh "$here/zsh-complete.zsh" "$zsh_folder" "sealbatch" >/dev/null
# zsh and fish complete the command `sealbatch` as a user types it, found on PATH.
program_folder=$(mktemp -d)
ln -s "$(cd "$(dirname "$sealbatch")" && pwd)/$(basename "$sealbatch")" "$program_folder/sealbatch"

scratch=$(mktemp -d)
logs=$(mktemp -d)
trap 'rm -rf "$scratch" "$zsh_folder" "$program_folder" "$logs"' EXIT
mkdir -p "$scratch/in/sub" "$scratch/out"
touch "$scratch/in/a.pdf" "$scratch/in/B.PDF" "$scratch/in/notes.txt"

# What completing `line` (the words after the program) offers in bash: COMPREPLY as it is left.
offered_bash() {
    local line="$sealbatch $1"
    # bash splits words at "=" too (COMP_WORDBREAKS), keeping the "=" as a word.
    local split=${line//=/ = }
    read -ra COMP_WORDS <<<"$split"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    _sealbatch
    printf '%s\n' "${COMPREPLY[@]}"
}

offered_zsh() {
    PATH="$program_folder:$PATH" zsh "$here/zsh-complete.zsh" "$zsh_folder" "sealbatch $1"
}

offered_fish() {
    # shellcheck disable=SC2016
    PATH="$program_folder:$PATH" fish --no-config \
        -c 'source $argv[1]; complete --do-complete="sealbatch $argv[2]"' "$fish_completion" "$1" |
        cut -f1
}

# The matches sorted on one line: the value alone of "--option=value" (as bash shows it), a
# folder without its closing slash (as bash's compgen gives it).
normalised() {
    sed -e '/^$/d' -e 's/^-[^=]*=//' -e 's|/$||' | sort -u | paste -sd' ' -
}

trim() {
    local text=$1
    text=${text#"${text%%[![:space:]]*}"}
    printf '%s' "${text%"${text##*[![:space:]]}"}"
}

# Each case: the words typed after the program | the words offered.
cases=$(
    cat <<'CASES'
<space>                              | generate help secure settings verify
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
help<space>                          | generate secure settings verify
help settings<space>                 | reset set show validate
help settings s                      | set show
verify @/in/                         | @/in/B.PDF @/in/a.pdf @/in/notes.txt @/in/sub
verify --jobs<space>                 |
verify --                            | --help --jobs --json
settings set Password.M              | Password.MaxLength Password.Method Password.MinLength
settings set Policy.Security.Pa      | Policy.Security.PasswordField
settings set Password.Method<space>  | alnum pattern pronounceable pronounceable-mixed symbols
settings set Password.Method sy      | symbols
settings set Policy.Security.CanPrint<space> | false true
settings set SaveLinearized t        | true
settings set OutputFolder @/         | @/in @/out
settings set PasswordFile @/in/      | @/in/B.PDF @/in/a.pdf @/in/notes.txt @/in/sub
settings set RecentInputFolders @/   | @/in @/out
settings set Password.MinLength<space> |
secure --output=@/                   | @/in @/out
secure --allow=print,c               | print,copy
generate --method=s                  | symbols
CASES
)

# Runs every case in `shell`; prints each failure, and the number of failures last.
check_shell() {
    local shell=$1 typed expected actual failed=0
    while IFS='|' read -r typed expected; do
        [[ -z $typed ]] && continue
        typed=${typed//@/$scratch}
        expected=${expected//@/$scratch}
        typed=$(trim "$typed")
        [[ $typed == *"<space>" ]] && typed="${typed%<space>} "
        expected=$(trim "$expected")
        actual=$("offered_$shell" "$typed" | normalised)
        if [[ $actual != "$expected" ]]; then
            echo "FAIL ($shell): sealbatch $typed"
            echo "  expected: $expected"
            echo "  offered:  $actual"
            failed=$((failed + 1))
        fi
    done <<<"$cases"
    echo "$failed"
}

# The three shells at once, each into its own file.
for shell in bash zsh fish; do
    check_shell "$shell" >"$logs/$shell.log" &
done
wait
failures=0
for shell in bash zsh fish; do
    sed '$d' "$logs/$shell.log"
    failures=$((failures + $(tail -n 1 "$logs/$shell.log")))
done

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
