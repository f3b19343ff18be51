#!/usr/bin/env zsh
# The zsh completion (completion/_velkan) through a real interactive zsh
# with compinit, in a pseudo-terminal (zsh/zpty): each case types a line and
# a tab, then a key whose widget writes down the line as completion left it.
# Every word the completion offers is captured as well, by a compadd that
# notes its matches before adding them. The keys and values come from the
# built velkan-set.
#
# Usage: zsh_completion.zsh COMPLETION_DIR PROGRAM_DIR SOURCE_DIR WORK_DIR
emulate -L zsh
setopt err_return no_unset
zmodload zsh/zpty || { print "zsh/zpty is not available"; exit 1 }
local completion_dir=$1 programs=$2 source_dir=$3 work=$4
# In a sanitizer build, LeakSanitizer's check at exit was seen to hang a
# program started from this script (its tracer waiting on it for good);
# leaks are the concern of the other tests.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
rm -rf $work && mkdir -p $work
local log=$work/log
: >$log
cd $source_dir

local -a setup=(
  "PS1='%% '; unsetopt beep; fpath=(${(q)completion_dir} \$fpath)"
  "autoload -Uz compinit && compinit -u -d ${(q)work}/compdump"
  # No list is shown, so no question about one can take the keys that follow.
  "unsetopt auto_list list_ambiguous; LISTMAX=100000; zstyle ':completion:*' menu no"
  # ^T writes the line down; ^U clears it for the next case.
  "note-line() { print -r -- \"LINE[\$BUFFER]\" >>${(q)log} }; zle -N note-line; bindkey '^T' note-line"
  # Every call that adds matches is noted, its matches first.
  "compadd() { if (( ! \${@[(I)-[OAD]]} )); then local -a m; builtin compadd -O m \"\$@\"; (( \$#m )) && print -rl -- \"MATCH[\"\${^m}\"]\" >>${(q)log}; fi; builtin compadd \"\$@\" }"
)
# Reads what the shell has written to its terminal: unread, it would fill
# the terminal, and the shell would stop reading keys.
drain() {
  local output
  while zpty -r -t velkan output '*' 2>/dev/null; do :; done
}

# Waits until the log has a line that starts with the text.
await() {
  local tries=0
  until grep -q "^$1" $log 2>/dev/null; do
    (( ++tries < 300 )) || return 0
    drain
    sleep 0.05
  done
  drain
}

zpty velkan zsh -f -i
local command
for command in $setup; do zpty -w velkan $command; drain; done
zpty -w velkan "print READY >>${(q)log}"
await READY

local failures=0 cases=0
# expect LINE COMPLETED [MATCH...]: the line typed, the line after the tab,
# and words that must be among those offered.
expect() {
  local typed=$1 completed=$2 lines
  shift 2
  : >$log
  zpty -w -n velkan "$typed"$'\t\x14\x15'
  await 'LINE\['
  (( ++cases ))
  local got=$(sed -n 's/^LINE\[\(.*\)\]$/\1/p' $log)
  if [[ $got != $completed ]]; then
    (( ++failures ))
    print -r -- "$typed: the line becomes [$got], not [$completed]"
  fi
  local word
  for word in "$@"; do
    if ! grep -qxF "MATCH[$word]" $log; then
      (( ++failures ))
      print -r -- "$typed: $word is not offered"
    fi
  done
}

local set=$programs/velkan-set sample=examples/sample_cdu.bin
expect "$set $sample led_bl" "$set $sample led_blink_rate=" led_blink_rate
expect "$set $sample sensor_2_dev" "$set $sample sensor_2_device_" sensor_2_device_id sensor_2_device_address
expect "$set $sample sensor_2_device_id=LM75\\ o" "$set $sample sensor_2_device_id=LM75\\ or\\ TMP102 "
expect "$set $sample 'sensor_1_mt1_behavior=Temperature Threshold Event Log, D" \
  "$set $sample 'sensor_1_mt1_behavior=Temperature Threshold Event Log, Data Harden & Shutdown' "
expect "$set $sample led_blink_rate=" "$set $sample led_blink_rate=" 250ms 500ms
expect "$set $sample smart_05=" "$set $sample smart_05=empty "
expect "$set --new 2048 led_bl" "$set --new 2048 led_blink_rate="
expect "$set --describe sensor_1_device_i" "$set --describe sensor_1_device_id "
expect "$set --describe examples/sample_c" "$set --describe $sample "
expect "$set --new 3" "$set --new 3584 "
expect "$set --files-from list -i led_bl" "$set --files-from list -i led_blink_rate="
expect "$set --output-dir out examples/sample_c" "$set --output-dir out $sample "
expect "$set examples/sample_c" "$set $sample "
expect "$programs/velkan-json --csv-d" "$programs/velkan-json --csv-descriptions "
expect "$programs/velkan-json --sql-s" "$programs/velkan-json --sql-schema "
expect "$programs/velkan-json --files-from tests/fuzz/corpus/sample_17" \
  "$programs/velkan-json --files-from tests/fuzz/corpus/sample_1700.bin "
expect "$programs/velkan-diff --ref" "$programs/velkan-diff --reference="
expect "$programs/velkan-diff --docu" "$programs/velkan-diff --documents="
expect "$programs/velkan-check --js" "$programs/velkan-check --json "
expect "$programs/velkan-merge --js" "$programs/velkan-merge --json "
expect "$programs/velkan-merge $sample examples/sample_c" "$programs/velkan-merge $sample $sample "
expect "$set --from-file tests/fuzz/corpus/sample_17" "$set --from-file tests/fuzz/corpus/sample_1700.bin "
expect "$programs/velkan examples/sample_c" "$programs/velkan $sample "
# Each program offers every option its --help lists.
local program
for program in velkan-json velkan-diff velkan-check velkan-set velkan-merge velkan-fleet; do
  local -a listed=(${(f)"$($programs/$program --help | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u)"})
  expect "$programs/$program --" "$programs/$program --" $listed
done

zpty -d velkan
print "$cases completions, $failures otherwise than expected"
(( failures == 0 ))
