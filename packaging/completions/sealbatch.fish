# fish completion for sealbatch. The program itself says what fits the word being typed
# (`sealbatch __complete WORD...`): commands, options, password methods, --allow words, settings
# keys and their values. Paths are completed here when it asks for them (":pdfs", ":files",
# ":folders").

function __sealbatch_complete
    set -l before (commandline -opc)
    set -l current (commandline -ct)
    set -l program (string replace -r '^~' -- $HOME $before[1])
    # "--option=value": paths are completed for the value, with the option put back in front.
    set -l option_prefix (string match -r -- '^-[^=]*=' $current)
    set -l value (string replace -r -- '^-[^=]*=' '' $current)
    for candidate in ($program __complete $before[2..-1] $current 2>/dev/null)
        switch $candidate
            case :pdfs
                __fish_complete_path $value | string match -r -i -- '^.*(?:/|\.pdf)(?:\t.*)?$' |
                    string replace -r -- '^' "$option_prefix"
            case :files
                __fish_complete_path $value | string replace -r -- '^' "$option_prefix"
            case :folders
                __fish_complete_directories $value '' | string replace -r -- '^' "$option_prefix"
            case '*'
                echo $candidate
        end
    end
end

complete -c sealbatch -f -a '(__sealbatch_complete)'
