#!/usr/bin/env bash
# velkan-fleet's command line, and what it does without contacting a host:
# without --hosts it is one velkan-json over the list, output, messages and
# status alike; with --hosts, a wrong command line, a list that cannot be
# read and an empty list are settled before any login.
# Usage: fleet_command_line.sh VELKAN_JSON VELKAN_FLEET SOURCE_DIR
set -euo pipefail
json=$1
fleet=$2
source_dir=$3

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
work=$(mktemp -d "${TMPDIR:-/tmp}/velkan-fleet-cli.XXXXXX")
trap 'rm -rf "$work"' EXIT
# No host is ever reached here: an ssh that only notes that it was called.
cat >"$work/ssh" <<EOF
#!/bin/sh
: >"$work/ssh-called"
exit 255
EOF
chmod +x "$work/ssh"
export PARALLEL_SSH=$work/ssh

# run STATUS ARGUMENT...: velkan-fleet's output in $work/out and $work/err.
run() {
  local want=$1 status=0
  shift
  "$fleet" "$@" >"$work/out" 2>"$work/err" || status=$?
  ((status == want)) || {
    cat "$work/err" >&2
    fail "velkan-fleet $*: status $status, not $want"
  }
}

version=$("$json" --version)
run 0 --version
[ "$(cat "$work/out")" = "velkan-fleet${version#velkan-json}" ] || fail "--version: $(cat "$work/out")"
run 0 --help
head -n 1 "$work/out" | grep -q '^usage: velkan-fleet ' || fail "--help: no usage"
[ ! -s "$work/err" ] || fail "--help wrote to standard error"
run 2
[ ! -s "$work/out" ] && head -n 1 "$work/err" | grep -q '^usage: velkan-fleet ' ||
  fail "no list: not the usage alone, on standard error"

# Wrong command lines: status 2, the message, then the usage; nothing else.
while IFS='|' read -r message arguments; do
  read -r -a words <<<"$arguments"
  run 2 "${words[@]}"
  [ "$(head -n 1 "$work/err")" = "velkan-fleet: $message" ] ||
    fail "velkan-fleet $arguments: '$(head -n 1 "$work/err")', not '$message'"
  sed -n 2p "$work/err" | grep -q '^usage: velkan-fleet ' || fail "velkan-fleet $arguments: no usage"
  [ ! -s "$work/out" ] || fail "velkan-fleet $arguments wrote to standard output"
done <<'EOF'
unknown option '--lines'|--lines --files-from list
option needs a value '--files-from'|--files-from
option needs a value '--hosts'|--files-from list --hosts
option needs a value '--block'|--files-from list --block
option takes no value '--null=1'|--null=1 --files-from list
option takes no value '--version=2'|--version=2
unexpected argument 'image.bin': the images are those of the list (--files-from)|--files-from list image.bin
'10/host1': a host runs 1 to 9 jobs at once|--hosts host1,10/host1 --files-from list
'0/host1': a host runs 1 to 9 jobs at once|--hosts 0/host1 --files-from list
'' is not a host in '--hosts' ([N/][USER@]HOST)|--hosts host1,,host2 --files-from list
'' is not a host in '--hosts' ([N/][USER@]HOST)|--hosts= --files-from list
'4/' is not a host in '--hosts' ([N/][USER@]HOST)|--hosts 4/ --files-from list
'host1/x' is not a host in '--hosts' ([N/][USER@]HOST)|--hosts host1/x --files-from list
'0' is not a number of paths in '--block'|--hosts host1 --block 0 --files-from list
'1e3' is not a number of paths in '--block'|--hosts host1 --block=1e3 --files-from list
EOF

# Without --hosts: one velkan-json, whatever the list holds, in both forms.
corpus=$source_dir/tests/fuzz/corpus
{
  find "$corpus" -name '*.bin' | sort
  echo "$work/gone.bin"
  echo "$corpus"
} >"$work/list"
tr '\n' '\0' <"$work/list" >"$work/list0"
status=0
"$json" --files-from "$work/list" >"$work/json.out" 2>"$work/json.err" || status=$?
((status == 2)) || fail "velkan-json over the list: status $status"
run 2 --files-from "$work/list"
cmp -s "$work/json.out" "$work/out" && cmp -s "$work/json.err" "$work/err" ||
  fail "without --hosts: not what velkan-json writes"
run 2 -0 --files-from - <"$work/list0"
cmp -s "$work/json.out" "$work/out" && cmp -s "$work/json.err" "$work/err" ||
  fail "without --hosts, NUL list on standard input: not what velkan-json writes"
find "$corpus" -name '*.bin' | sort >"$work/good.list"
run 0 --files-from "$work/good.list"
"$json" --files-from "$work/good.list" | cmp -s - "$work/out" || fail "without --hosts: not velkan-json's output"

# With --hosts, before any login: a list that cannot be read is named (status
# 2), and an empty list writes nothing (status 0).
run 2 --hosts host1,host2 --files-from "$work/gone.list"
[ "$(cat "$work/err")" = "velkan-fleet: $work/gone.list: No such file or directory" ] ||
  fail "a missing list: $(cat "$work/err")"
run 2 --hosts host1 --files-from "$corpus"
[ "$(cat "$work/err")" = "velkan-fleet: $corpus: Is a directory" ] || fail "a directory as the list: $(cat "$work/err")"
run 0 --hosts host1,host2 --files-from - </dev/null
[ ! -s "$work/out" ] && [ ! -s "$work/err" ] || fail "an empty list: output or messages"
run 0 --hosts host1 -0 --files-from /dev/null
[ ! -e "$work/ssh-called" ] || fail "a host was contacted"

echo "velkan-fleet's command line holds"
