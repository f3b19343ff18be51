#!/usr/bin/env bash
# The bash completion (completion/velkan.bash) through real bash and
# bash-completion: _velkan is called as bash calls it, with COMP_WORDS,
# COMP_CWORD, COMP_LINE and COMP_POINT as bash sets them for a line typed up
# to the cursor, and COMPREPLY is compared with what each case expects. The
# keys and values come from the built velkan-set. Each description completed
# is read back by the shell and given to velkan-set, which must take it.
# Each program's options are those its --help lists.
#
# Usage: bash_completion.sh BASH_COMPLETION COMPLETION_SCRIPT PROGRAM_DIR SOURCE_DIR
set -uo pipefail
bash_completion=$1 script=$2 programs=$3 source_dir=$4
cd "$source_dir" || exit 1
# shellcheck source=/dev/null
source "$bash_completion" || { echo "cannot load $bash_completion"; exit 1; }
# shellcheck source=/dev/null
source "$script" || { echo "cannot load $script"; exit 1; }
set=$programs/velkan-set
failures=0
cases=0

# compopt only works while bash completes; the options asked for are kept.
compopt() { options_asked+=("$*"); }

# complete WORD... : the words of the line as bash splits it (with the
# default COMP_WORDBREAKS, "=" is a word of its own), the last one being
# typed; sets COMPREPLY.
complete_words() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    local line='' i
    for ((i = 0; i < ${#COMP_WORDS[@]}; i++)); do
        # "=" joins the words around it, as it was typed.
        if [[ ${COMP_WORDS[i]} == = || (i -gt 0 && ${COMP_WORDS[i - 1]} == =) ]]; then
            line+=${COMP_WORDS[i]}
        else
            line+=${line:+ }${COMP_WORDS[i]}
        fi
    done
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    options_asked=()
    _velkan
}

# expect NAME EXPECTED... -- WORD...
expect() {
    local name=$1 expected=()
    shift
    while [[ $1 != -- ]]; do expected+=("$1"); shift; done
    shift
    complete_words "$@"
    ((cases++))
    if [[ "${COMPREPLY[*]-}" != "${expected[*]}" || ${#COMPREPLY[@]} -ne ${#expected[@]} ]]; then
        ((failures++))
        echo "$name: completes"
        printf '  [%s]\n' "${COMPREPLY[@]}"
        echo "  where it should be"
        printf '  [%s]\n' "${expected[@]}"
    fi
}

sample=examples/sample_cdu.bin
behavior='Temperature Threshold Event Log, Data Harden & Shutdown'

# velkan-set's keys, and the descriptions of a key's values.
expect "a partial key" led_blink_rate= -- "$set" "$sample" led_bl
expect "a partial key of two" sensor_2_device_id= sensor_2_device_address= -- "$set" "$sample" sensor_2_dev
expect "a key asks for no blank after it" led_blink_rate= -- "$set" "$sample" led_blink_rat
[[ ${options_asked[*]} == "-o nospace" ]] || { ((failures++)); echo "a key: compopt ${options_asked[*]}"; }
expect "a key after --new, which has no image" led_blink_rate= -- "$set" --new 2048 led_bl
expect "velkan-fleet: a key after --set" led_blink_rate= -- "$programs/velkan-fleet" --hosts h1 \
    --remote-files-from /srv/list --set -i led_bl
expect "velkan-fleet: no key before --set" -- "$programs/velkan-fleet" --hosts h1 --remote-files-from /srv/list led_bl
expect "every value of a key" 250ms 500ms -- "$set" "$sample" led_blink_rate = ""
expect "a partial description with a blank" 'LM75\ or\ TMP102' -- "$set" "$sample" sensor_2_device_id = 'LM75\ o'
expect "a description of shell characters" 'Reset\ seek\ complete\ in\ error\ status\ \(0x41\ will\ be\ sent\ on\ cmd\ abort\)' -- \
    "$set" "$sample" seek_complete_in_error_status = 'Reset\ s'
expect "a description with a comma and an ampersand" 'Temperature\ Threshold\ Event\ Log,\ Data\ Harden\ \&\ Shutdown' -- \
    "$set" "$sample" sensor_1_mt1_behavior = 'Temperature\ Threshold\ Event\ Log,\ Da'
expect "a description in the quote it opened" 'LM75 or TMP102' -- "$set" "$sample" sensor_2_device_id = "'LM75 o"
expect "a description in double quotes" 'LM75 or TMP102' -- "$set" "$sample" sensor_2_device_id = '"LM75 o'
expect "an assignment in the quote it opened" "sensor_1_mt1_behavior=$behavior" -- \
    "$set" "$sample" "'sensor_1_mt1_behavior=Temperature Threshold Event Log, D"
expect "a SMART entry" empty -- "$set" "$sample" smart_05 = ""
expect "a numeric setting has no descriptions" -- "$set" "$sample" average_power_level = ""
expect "an unknown key has no descriptions" -- "$set" "$sample" no_such_key = ""
expect "--describe keys" sensor_1_device_id -- "$set" --describe sensor_1_device_i
expect "--describe keys after the image" led_blink_rate -- "$set" --describe "$sample" led_bl
expect "--describe takes an image first" "$sample" -- "$set" --describe examples/sample_c
expect "a key after a list" led_blink_rate= -- "$set" --files-from list -i led_bl
expect "an image of a list" "$sample" -- "$set" --output-dir out examples/sample_c
expect "a key after a list's image" led_blink_rate= -- "$set" --files-from list "$sample" led_bl
expect "a directory after --output-dir" examples -- "$set" --output-dir exam
expect "--new lengths" 2048 3584 -- "$set" --new ""
expect "--new lengths after =" 3584 -- "$set" --new = 3

# Options and files.
expect "an option" --csv-descriptions -- "$programs/velkan-json" --csv-d
expect "the option of the table" --sql-schema -- "$programs/velkan-json" --sql-s
expect "no file after --table" -- "$programs/velkan-json" --sql-schema --table ""
expect "no file after --table=" -- "$programs/velkan-json" --sql-schema --table = ""
expect "an option of velkan-diff" --reference -- "$programs/velkan-diff" --ref
expect "an option of velkan-merge" --json -- "$programs/velkan-merge" --js
expect "a file after --from-file" tests/fuzz/corpus/sample_1700.bin -- "$set" --from-file tests/fuzz/corpus/sample_17
expect "the images velkan-merge merges" "$sample" -- "$programs/velkan-merge" "$sample" examples/sample_c
expect "the image velkan-set changes" "$sample" -- "$set" examples/sample_c
expect "a file after --files-from" tests/fuzz/corpus/sample_1700.bin -- \
    "$programs/velkan-json" --files-from tests/fuzz/corpus/sample_17
expect "a file after --reference=" tests/fuzz/corpus/pm_v2.bin -- \
    "$programs/velkan-diff" --reference = tests/fuzz/corpus/pm
expect "a file after --documents" tests/fuzz/corpus/sample_1700.bin -- \
    "$programs/velkan-diff" --documents tests/fuzz/corpus/sample_17
expect "the directories velkan-diff compares" tests/fuzz/corpus -- "$programs/velkan-diff" tests/fuzz/corp
expect "velkan's one image" "$sample" -- "$programs/velkan" examples/sample_c
expect "nothing after velkan's image" -- "$programs/velkan" "$sample" examples/sample_c
expect "images after --" tests/fuzz/corpus/sample_2048.bin -- \
    "$programs/velkan-check" -- tests/fuzz/corpus/sample_20

# Each description, completed, is read back by the shell as it is, and
# velkan-set takes it.
for key in sensor_1_mt1_behavior seek_complete_in_error_status max_sata_link_rate trim_support \
    enhanced_security_erase_behavior; do
    complete_words "$set" "$sample" "$key" = ""
    for reply in "${COMPREPLY[@]}"; do
        ((cases++))
        read_back=()
        eval "read_back=($reply)"
        if ((${#read_back[@]} != 1)); then
            ((failures++))
            echo "$key=$reply: the shell reads ${#read_back[@]} words"
        elif ! "$set" -q "$sample" "$key=${read_back[0]}" >/dev/null; then
            ((failures++))
            echo "$key=$reply: velkan-set does not take it"
        fi
    done
done

# Each program's options are those its --help lists (and -- ends them).
for program in velkan-json velkan-diff velkan-check velkan-set velkan-merge velkan-fleet; do
    ((cases++))
    path=$programs/$program
    [[ -x $path ]] || continue
    listed=$("$path" --help | grep -oE -- '(^|[][ ,|(])-(-[a-z][a-z0-9-]*|[a-z0-9])' | sed 's/^[][ ,|(]//' |
        sort -u | tr '\n' ' ')
    complete_words "$path" -
    offered=$(printf '%s\n' "${COMPREPLY[@]}" | grep -vx -- -- | sort -u | tr '\n' ' ')
    if [[ $listed != "$offered" ]]; then
        ((failures++))
        echo "$program: --help lists [$listed], the completion offers [$offered]"
    fi
done

echo "$cases completions, $failures otherwise than expected"
((failures == 0))
