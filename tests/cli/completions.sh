#!/usr/bin/env bash
# What a shell completes for a pairsift-cli command line, with the completion
# file of data/completion loaded: one candidate a line, as the shell would
# insert it, for tst_cli.
#
# Usage: completions.sh bash|zsh|fish COMPLETION_DIR LINE
# LINE is what was typed before Tab, such as "pairsift-cli --by ".
set -euo pipefail
shell=$1 dir=$2 line=$3

case $shell in
bash)
    # The words as bash hands them to a completion function: split at blanks
    # and around "=", with an empty word to complete when the line ends in a
    # blank.
    read -ra typed <<<"$line"
    [[ $line == *' ' ]] && typed+=('')
    words=()
    for word in "${typed[@]}"; do
        if [[ $word == *=* ]]; then
            words+=("${word%%=*}" =)
            [[ -n ${word#*=} ]] && words+=("${word#*=}")
        else
            words+=("$word")
        fi
    done
    exec bash --norc --noprofile -c '
        source "$1/pairsift-cli.bash"
        shift
        COMP_WORDS=("$@")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        COMPREPLY=()
        _pairsift_cli
        printf "%s\n" "${COMPREPLY[@]}"' bash "$dir" "${words[@]}"
    ;;
fish)
    exec fish --no-config -c 'source $argv[1]/pairsift-cli.fish; complete -C $argv[2]' \
        "$dir" "$line" | cut -f1
    ;;
zsh)
    # Completion in zsh runs only in its line editor: an interactive zsh on a
    # pseudo-terminal gets the line and a Tab, and its compadd prints every
    # candidate offered. The markers are written in two pieces so that the
    # echo of the commands typed never passes for them.
    exec zsh -f -c '
        zmodload zsh/zpty
        zpty z zsh -f -i
        zpty -w z "fpath=($1 \$fpath); autoload -U compinit; compinit -u -D"
        zpty -w z "PROMPT=; RPROMPT=; unsetopt zle_bracketed_paste 2>/dev/null"
        zpty -w z '\''compadd () {
            if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then builtin compadd "$@"; return; fi
            local -a hits; builtin compadd -A hits "$@"
            local hit; for hit in $hits; do print -r -- "<hi""t>$hit"; done
            builtin compadd -Q -U ""
        }'\''
        zpty -w z "bindkey \"^I\" complete-word; print -r -- \"<rea\"\"dy>\""
        zpty -r z out "*<ready>*"
        zpty -w -n z "$2"$'\''\t'\''
        zpty -w -n z $'\''\C-u'\''
        zpty -w z "print -r -- \"<do\"\"ne>\""
        zpty -r z out "*<done>*"
        zpty -d z
        print -r -- "${out//$'\''\r'\''/}" | sed -n "s/^.*<hit>//p"' zsh "$dir" "$line"
    ;;
*)
    echo "completions.sh: no shell named '$shell'" >&2
    exit 2
    ;;
esac
