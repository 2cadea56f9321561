# bash completion for pairsift-cli: its options, the values of --by, --keep
# and --order, folders where a FOLDER goes (and after --reference and
# --exclude), files after the output options and --from. Installed as
# share/bash-completion/completions/pairsift-cli, where bash-completion finds
# it the first time pairsift-cli is completed; it needs nothing of
# bash-completion itself.

_pairsift_cli()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    # "--by=na": bash splits the word at "=", so the option is one or two
    # words back.
    if [[ $cur == = ]]; then
        cur=
    elif [[ $prev == = ]] && ((COMP_CWORD >= 2)); then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    fi

    local i
    for ((i = 1; i < COMP_CWORD; i++)); do
        if [[ ${COMP_WORDS[i]} == -- ]]; then
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            return
        fi
    done

    case $prev in
        --by)
            mapfile -t COMPREPLY < <(compgen -W 'name size content' -- "$cur")
            return
            ;;
        --keep)
            mapfile -t COMPREPLY < <(compgen -W 'first newest oldest shortest-path' -- "$cur")
            return
            ;;
        --order)
            mapfile -t COMPREPLY < <(compgen -W 'found space' -- "$cur")
            return
            ;;
        --files-csv | --duplicates-csv | --json | --from)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return
            ;;
        --reference | --exclude)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            return
            ;;
        --mask | --list-separator | --thousands-separator | --threads | --io-depth | \
            --min-size | --max-size)
            COMPREPLY=()
            return
            ;;
    esac

    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W '--by --files-csv --duplicates-csv --json
            --list-separator --thousands-separator --threads --io-depth --no-cache
            --read-every-file --min-size --max-size --exclude --skip-hidden --one-file-system --order
            -0 --null --reference --mask -q --quiet -h --help --version
            --trash --link --clone --keep --link-any-owner --dry-run --from' -- "$cur")
        return
    fi
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -d -- "$cur")
}
complete -F _pairsift_cli pairsift-cli
