# bash completion for velkan, velkan-json, velkan-diff, velkan-check,
# velkan-set, velkan-merge and velkan-fleet, for bash-completion: installed as
# completions/velkan, the other names linked to it.
#
# Options, the files of options that take one, and images where images go.
# velkan-set completes the keys after the image (as KEY=) and after KEY= the
# descriptions of the key's values, quoted as the shell reads them back;
# with a list (--files-from, --output-dir) images or keys; --describe
# completes keys and --new the two lengths. The keys and the
# descriptions are asked of the velkan-set the command line runs
# (velkan-set --keys and --describe KEY), so they are always that program's.

# The options each program takes, as its --help lists them.
_velkan_options() {
    case $1 in
        velkan-json) echo --help --version --lines --compact --catalogue --csv --csv-descriptions --sql-schema --table \
            --settings --files-from -0 --null -- ;;
        velkan-diff) echo --help --version -q --quiet --json --bytes --reference --files-from -0 --null --documents -- ;;
        velkan-check) echo --help --version -q --quiet --json --files-from -0 --null -- ;;
        velkan-set) echo -o --output -i --in-place --from-json --from-file --new -f --force -q --quiet --keys \
            --describe --files-from -0 --null --output-dir --json --skip-absent --help --version -- ;;
        velkan-merge) echo -o --output --json --help --version -- ;;
        velkan-fleet) echo --help --version --hosts --hosts-file --block --timeout --files-from -0 --null \
            --remote-files-from --remote-glob --compact --jobs --set -i --in-place --skip-absent --from-json ;;
    esac
}

# The options that take a value: the next word, or the text after "=".
_velkan_option_takes_value() {
    case $1 in
        --files-from | --reference | --documents | -o | --output | --from-json | --from-file | --new | --hosts | --block | --timeout | \
            --hosts-file | --remote-files-from | --remote-glob | --jobs | \
            --table | --output-dir) return 0 ;;
    esac
    return 1
}

# The program the command line runs, to ask it for keys and values: a path
# as typed, with a leading ~/ made the home directory, or a name on PATH.
_velkan_program() {
    local program=$1
    [[ $program == \~/* ]] && program=$HOME/${program#\~/}
    printf '%s\n' "$program"
}

# Every key velkan-set --keys lists, one a line.
_velkan_keys() {
    local line
    while IFS= read -r line; do
        printf '%s\n' "${line%% *}"
    done < <("$1" --keys 2>/dev/null)
}

# The descriptions of the key's values, as velkan-set --describe KEY lists
# them ("values   0 (250ms)" and the lines below it in that column), one a
# line; "empty" for a SMART entry, which is its four bytes or empty.
_velkan_descriptions() {
    local line in_values=0 value_column='           '
    while IFS= read -r line; do
        if [[ $line == "  values   "* ]]; then
            in_values=1
            line=${line:${#value_column}}
        elif ((in_values)) && [[ $line == "$value_column"* ]]; then
            line=${line:${#value_column}}
        else
            in_values=0
            continue
        fi
        if [[ $line =~ ^-?[0-9]+\ \((.*)\)$ ]]; then
            printf '%s\n' "${BASH_REMATCH[1]}"
        elif [[ $line == *", or empty" ]]; then
            printf '%s\n' empty
        fi
    done < <("$1" --describe "$2" 2>/dev/null)
}

# Reads a word as typed the way the shell will: _velkan_text is its text
# without quotes and backslashes, _velkan_quote the quote it leaves open (a
# quote typed before the text to complete), and _velkan_equals where in the
# word its first "=" outside quotes stands, or -1.
_velkan_read_word() {
    local word=$1 c i
    _velkan_text='' _velkan_quote='' _velkan_equals=-1
    for ((i = 0; i < ${#word}; i++)); do
        c=${word:i:1}
        if [[ $_velkan_quote == "'" ]]; then
            [[ $c == "'" ]] && _velkan_quote= || _velkan_text+=$c
        elif [[ $c == "\\" ]]; then
            ((i++))
            c=${word:i:1}
            # Inside double quotes only these characters are escaped.
            [[ $_velkan_quote == '"' && $c != [\"\\\$\`] ]] && _velkan_text+="\\"
            _velkan_text+=$c
        elif [[ $c == '"' || ($c == "'" && -z $_velkan_quote) ]]; then
            [[ $_velkan_quote ]] && _velkan_quote= || _velkan_quote=$c
        else
            [[ $c == = && -z $_velkan_quote && $_velkan_equals -lt 0 ]] && _velkan_equals=$i
            _velkan_text+=$c
        fi
    done
}

# The text with a backslash before each character the shell would read
# otherwise than as itself: blanks, quotes, parentheses, "&" and the like.
_velkan_escaped() {
    local text=$1 out='' c i
    for ((i = 0; i < ${#text}; i++)); do
        c=${text:i:1}
        [[ $c == [[:alnum:]_./,:=+%@-] ]] || out+="\\"
        out+=$c
    done
    printf '%s' "$out"
}

# Adds to COMPREPLY each candidate that starts with the text of the word,
# written so that the shell reads it back as it is: "LM75 or TMP102" as
# LM75\ or\ TMP102, or as it is within a quote the word opened.
_velkan_add_quoted() {
    local word=$1 candidate
    shift
    _velkan_read_word "$word"
    for candidate; do
        [[ $candidate == "$_velkan_text"* ]] || continue
        if [[ $_velkan_quote ]]; then
            COMPREPLY+=("$candidate")
        else
            COMPREPLY+=("$(_velkan_escaped "$candidate")")
        fi
    done
}

_velkan() {
    local cur prev words cword split
    _init_completion -s -n = || return
    local program=${words[0]##*/}

    # The value of an option, as the next word or after "=".
    case $prev in
        --files-from | --reference | --from-json | --from-file | -o | --output | --hosts-file)
            _filedir
            return
            ;;
        --output-dir)
            _filedir -d
            return
            ;;
        --new)
            mapfile -t COMPREPLY < <(compgen -W '2048 3584' -- "$cur")
            return
            ;;
        --hosts | --block | --timeout | --table | --jobs)
            return
            ;;
        --remote-files-from | --remote-glob)
            # A path on the hosts, not here.
            return
            ;;
    esac
    $split && return

    # The operands so far, and whether the options have ended.
    local i word operands=0 describe='' new='' list='' ended=
    for ((i = 1; i < cword; i++)); do
        word=${words[i]}
        if [[ $ended ]]; then
            ((operands++))
        elif [[ $word == -- ]]; then
            ended=1
        elif [[ $word == --describe ]]; then
            describe=1
        elif [[ $word == --files-from* || $word == --output-dir* ]]; then
            list=1
            [[ $word == --files-from || $word == --output-dir ]] && ((i++))
        elif [[ $word == --new || $word == --new=* ]]; then
            new=1
            [[ $word == --new ]] && ((i++))
        elif _velkan_option_takes_value "$word"; then
            ((i++))
        elif [[ $word == -* && $word != - ]]; then
            :
        else
            ((operands++))
        fi
    done

    if [[ $cur == -* && -z $ended ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(_velkan_options "$program")" -- "$cur")
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace 2>/dev/null
        return
    fi

    case $program in
        velkan)
            ((operands == 0)) && _filedir
            ;;
        velkan-set)
            local set_program _velkan_text _velkan_quote _velkan_equals
            set_program=$(_velkan_program "${words[0]}")
            COMPREPLY=()
            if [[ $describe ]]; then
                # --describe [IMAGE] KEY...: keys, and an image first.
                local keys
                keys=$(_velkan_keys "$set_program")
                mapfile -t COMPREPLY < <(compgen -W "$keys" -- "$cur")
                ((operands == 0)) && [[ $cur != [a-z0-9]* || ${#COMPREPLY[@]} -eq 0 ]] && _filedir
                return
            fi
            if [[ -z $new && -z $list ]] && ((operands == 0)); then
                _filedir  # the image
                return
            fi
            _velkan_read_word "$cur"
            if ((_velkan_equals >= 0)) || [[ $_velkan_text == *=* ]]; then
                # KEY=VALUE: the descriptions of the key's values.
                local key=${_velkan_text%%=*} descriptions=() line
                while IFS= read -r line; do
                    descriptions+=("$line")
                done < <(_velkan_descriptions "$set_program" "$key")
                if ((_velkan_equals >= 0)) && [[ $COMP_WORDBREAKS == *=* ]]; then
                    # The shell completes the word after the "=".
                    _velkan_add_quoted "${cur:_velkan_equals+1}" "${descriptions[@]}"
                else
                    _velkan_add_quoted "$cur" "${descriptions[@]/#/$key=}"
                fi
            else
                local keys=() line
                while IFS= read -r line; do
                    [[ $line == "$_velkan_text"* ]] && keys+=("$line=")
                done < <(_velkan_keys "$set_program")
                COMPREPLY=("${keys[@]}")
                ((${#COMPREPLY[@]})) && compopt -o nospace 2>/dev/null
                # A list's images may come before the assignments.
                [[ $list ]] && ((${#COMPREPLY[@]} == 0)) && _filedir
            fi
            ;;
        velkan-fleet)
            # After --set, the assignments: the keys of the velkan-set beside
            # the velkan-fleet the command line runs, else on the PATH.
            local fleet_set='' set_program
            for ((i = 1; i < cword; i++)); do
                [[ ${words[i]} == --set ]] && fleet_set=1
            done
            COMPREPLY=()
            if [[ $fleet_set && $cur != *=* ]]; then
                set_program=$(_velkan_program "${words[0]}")
                set_program=${set_program%/*}/velkan-set
                [[ ${words[0]} == */* && -x $set_program ]] || set_program=velkan-set
                local keys=() line
                while IFS= read -r line; do
                    [[ $line == "$cur"* ]] && keys+=("$line=")
                done < <(_velkan_keys "$set_program")
                COMPREPLY=("${keys[@]}")
                ((${#COMPREPLY[@]})) && compopt -o nospace 2>/dev/null
            fi
            ;;
        *)
            _filedir
            ;;
    esac
} &&
    complete -F _velkan velkan velkan-json velkan-diff velkan-check velkan-set velkan-merge velkan-fleet
