# bash completion for kelp: its commands, each command's options, and files elsewhere.
_kelp() {
    local current=${COMP_WORDS[COMP_CWORD]}
    if ((COMP_CWORD == 1)); then
        COMPREPLY=($(compgen -W "pack list verify extract help --help --version" -- "$current"))
        return
    fi
    local options
    case ${COMP_WORDS[1]} in
        pack) options="-o --output --level --optimal --window --no-subfolders --exclude --encrypt
                       --password-file --sort --strict --update --names --jobs -q --quiet -v
                       --verbose --help --version" ;;
        list) options="--json --names -q --quiet --help --version" ;;
        verify) options="--encrypt --password-file --max-size --jobs --names -q --quiet -v
                         --verbose --help --version" ;;
        extract) options="-C --directory --encrypt --password-file --force -O --stdout
                          --max-size --jobs --names -q --quiet -v --verbose --help --version" ;;
        help) COMPREPLY=($(compgen -W "pack list verify extract" -- "$current")); return ;;
    esac
    case ${COMP_WORDS[COMP_CWORD - 1]} in
        --sort) COMPREPLY=($(compgen -W "scan name" -- "$current")); return ;;
        --names) COMPREPLY=($(compgen -W "auto utf-8 ansi cp1252 cp1251 cp1250 cp932 cp936 cp949 cp950" -- "$current")); return ;;
        --level) COMPREPLY=($(compgen -W "0 1 2 3 4 5 6 7 8 9" -- "$current")); return ;;
        --window) COMPREPLY=($(compgen -W "64K 1M 4M 16M" -- "$current")); return ;;
        -C|--directory) COMPREPLY=($(compgen -d -- "$current")); return ;;
    esac
    if [[ $current == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$current"))
    else
        COMPREPLY=($(compgen -f -- "$current"))
    fi
}
complete -o filenames -F _kelp kelp
