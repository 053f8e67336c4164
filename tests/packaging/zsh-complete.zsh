#!/usr/bin/env zsh
# Prints what zsh's own completion system offers for the command line LINE (completed at its end,
# as Tab would), one match a line, with the completion functions of FOLDER first on fpath. Runs an
# interactive zsh on a pseudo-terminal, where completion works as for a user; compadd is wrapped
# to print each match it adds. The completion functions' dump file is kept in FOLDER, so that only
# the first call reads them all. Usage: zsh-complete.zsh FOLDER LINE
zmodload zsh/zpty || exit 1
folder=$1
line=$2

zpty z zsh -f -i
zpty -w z "PROMPT= RPROMPT=; fpath=(${(q)folder} \$fpath)"
zpty -w z 'autoload -Uz compinit && compinit -u -d '${(q)folder}/.zcompdump
zpty -w z 'zstyle ":completion:*" list-grouped false; unsetopt autolist listambiguous'
# A NUL line before the matches and one after them, then the shell ends.
zpty -w z 'null-line() { echo -E - $'"'"'\0'"'"' }; compprefuncs=(null-line); comppostfuncs=(null-line exit)'
zpty -w z 'compadd() {
    if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then builtin compadd "$@"; return; fi
    local -a __hits; local -A __opts
    builtin compadd -A __hits "$@"
    zparseopts -A __opts -E P: p: S: s:
    local hit
    for hit in $__hits; do echo -E - "MATCH:$IPREFIX${__opts[-P]}${__opts[-p]}$hit${__opts[-s]}"; done
    builtin compadd "$@"
}'
# Enter does nothing from here on: the line is never run.
zpty -w z 'bindkey "^M" undefined; bindkey "^J" undefined; bindkey "^I" complete-word'
zpty -w z "$line"$'\t'

integer marks=0
while zpty -r z chunk; do
    for text in ${(f)chunk}; do
        [[ $text == *$'\0'* ]] && (( ++marks >= 2 )) && break 2
        [[ $text == MATCH:* ]] && print -r -- "${${text#MATCH:}%$'\r'}"
    done
done
zpty -d z
