# bash completion for sealbatch                               -*- shell-script -*-
# The program itself says what fits the word being typed (`sealbatch __complete WORD...`):
# commands, options, password methods, --allow words, settings keys and their values. Paths are
# completed here when it asks for them (":pdfs", ":files", ":folders").

_sealbatch() {
    local cword=$COMP_CWORD
    local cur=${COMP_WORDS[cword]}
    local program=${COMP_WORDS[0]}
    program=${program/#\~/$HOME}

    # bash splits "--option=value" into "--option" "=" "value"; the program takes it as one word,
    # and the word bash replaces is the value.
    local -a words=()
    local i word joined=""
    for ((i = 1; i <= cword; i++)); do
        word=${COMP_WORDS[i]}
        if [[ $word == "=" && ${#words[@]} -gt 0 && ${words[-1]} == -* && -z $joined ]]; then
            words[-1]+="="
            joined=yes
        elif [[ -n $joined ]]; then
            words[-1]+=$word
            joined=""
        else
            words+=("$word")
        fi
    done
    [[ $cur == "=" ]] && cur=""
    [[ $cword -eq 0 ]] && words=("")
    local option_prefix=""
    [[ ${words[-1]} == -*=* ]] && option_prefix="${words[-1]%%=*}="

    COMPREPLY=()
    local candidate
    while IFS= read -r candidate; do
        case $candidate in
            :pdfs)
                compopt -o filenames 2>/dev/null
                mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(
                    compgen -d -- "$cur"
                    compgen -f -X '!*.[pP][dD][fF]' -- "$cur"
                )
                ;;
            :files)
                compopt -o filenames 2>/dev/null
                mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -f -- "$cur")
                ;;
            :folders)
                compopt -o filenames 2>/dev/null
                mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -d -- "$cur")
                ;;
            ?*) COMPREPLY+=("${candidate#"$option_prefix"}") ;;
        esac
    done < <("$program" __complete "${words[@]}" 2>/dev/null)
}

complete -F _sealbatch sealbatch
