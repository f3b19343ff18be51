#!/usr/bin/env bash
# velkan-fleet's command line, and what it does without contacting a host:
# without --hosts it is one velkan-json over the list, output and status
# alike, and velkan-json's messages with "velkan-fleet: " before each; with
# --hosts, a wrong command line, a list that cannot be read and an empty list
# are settled before any login. Every message begins with "velkan-fleet:".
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
option needs a value '--timeout'|--files-from list --timeout
'0' is not a number of seconds in '--timeout'|--hosts host1 --timeout 0 --files-from list
'2.5' is not a number of seconds in '--timeout'|--hosts host1 --timeout=2.5 --files-from list
'12345678' is not a number of seconds in '--timeout'|--hosts host1 --timeout 12345678 --files-from list
'--remote-glob' needs the hosts ('--hosts' or '--hosts-file')|--remote-glob /srv/*.bin
'--files-from' lists images here, '--remote-files-from' on the hosts: one of them|--hosts h1 --remote-files-from /l --files-from list
'--remote-glob=/b': the hosts' images come from one '--remote-files-from' or '--remote-glob'|--hosts h1 --remote-files-from /l --remote-glob=/b
'--remote-files-from=' names nothing|--hosts h1 --remote-files-from=
'--block' cuts a list read here; each host reads its own images whole|--hosts h1 --block 10 --remote-files-from /l
'4/h1': a host runs one job over its own images|--hosts 4/h1 --remote-files-from /l
'-oProxyCommand=x' is not a host ([USER@]HOST)|--hosts -oProxyCommand=x --remote-files-from /l
'h1' is named twice: its images would be read twice|--hosts h1,h2,h1 --remote-files-from /l
'0' is not a number of hosts at once (1 to 1000) in '--jobs'|--hosts h1 --jobs 0 --remote-files-from /l
'1001' is not a number of hosts at once (1 to 1000) in '--jobs'|--hosts h1 --jobs=1001 --remote-files-from /l
'--jobs' is for the hosts' own images ('--remote-files-from' or '--remote-glob')|--hosts h1 --jobs 4 --files-from list
'--compact' is for the hosts' own images ('--remote-files-from' or '--remote-glob')|--compact --files-from list
'--set' is for the hosts' own images ('--remote-files-from' or '--remote-glob')|--set --files-from list led_blink_rate=0
'--hosts-file' is for the hosts' own images ('--remote-files-from' or '--remote-glob')|--hosts-file hosts --files-from list
'-i' goes with '--set'|--hosts h1 --remote-files-from /l -i
'--from-json' goes with '--set'|--hosts h1 --remote-files-from /l --from-json doc.json
'--set' needs KEY=VALUE or '--from-json'|--hosts h1 --remote-files-from /l --set -i
'--set' changes the images listed at '--remote-files-from', not '--remote-glob'|--hosts h1 --remote-glob /b --set a=1
'--compact' is for velkan-json's documents, not with '--set'|--hosts h1 --remote-files-from /l --compact --set a=1
unexpected argument 'Key=1': the images are the hosts' own, and a setting is KEY=VALUE after '--set'|--hosts h1 --remote-files-from /l --set a=1 Key=1
unexpected argument 'a=1': the images are the hosts' own, and a setting is KEY=VALUE after '--set'|--hosts h1 --remote-files-from /l a=1 --set
option takes no value '--set=1'|--hosts h1 --remote-files-from /l --set=1
EOF

# Lists of hosts that name none or are no list, and documents to send that
# cannot be read or have no end, settled before any login:
# status 2 and the message, after which only the usage may come. CRLF line
# ends and blanks are no part of a name, so a host named twice is seen.
rm -f "$work/ssh-called"
"$fleet" --help >"$work/usage"
head -c 1048577 /dev/zero | tr '\0' h >"$work/hosts.long"
printf 'h1\r\n# h2\r\n\r\n h2 \r\nh1\r\n' >"$work/hosts.crlf"
printf '# none\n\n   \n' >"$work/hosts.comments"
printf 'h1\n\0h2\n' >"$work/hosts.nul"
: >"$work/hosts.empty"
echo h1 >"$work/hosts.one"
while IFS='|' read -r message file arguments; do
  read -r -a words <<<"$arguments"
  run 2 --hosts-file "$file" "${words[@]}" </dev/null
  [ "$(head -n 1 "$work/err")" = "velkan-fleet: $message" ] ||
    fail "velkan-fleet --hosts-file $file $arguments: '$(head -n 1 "$work/err")', not '$message'"
  sed 1d "$work/err" >"$work/rest"
  [ ! -s "$work/rest" ] || cmp -s "$work/rest" "$work/usage" ||
    fail "velkan-fleet --hosts-file $file $arguments: $(cat "$work/err")"
  [ ! -s "$work/out" ] || fail "velkan-fleet --hosts-file $file $arguments wrote to standard output"
done <<EOF
'$work/hosts.empty' names no host|$work/hosts.empty|--remote-files-from /l
'$work/hosts.comments' names no host|$work/hosts.comments|--remote-glob /l/*
'h1' is named twice: its images would be read twice|$work/hosts.crlf|--remote-files-from /l
/dev/zero: longer than 1048576 bytes, too long to be a list of hosts|/dev/zero|--remote-files-from /l
$work/hosts.long: longer than 1048576 bytes, too long to be a list of hosts|$work/hosts.long|--remote-files-from /l
$work/hosts.nul: it holds a NUL byte or 0x01, so it is not a list of hosts|$work/hosts.nul|--remote-files-from /l
'--remote-files-from -': the list is read on each host, which has no standard input of yours; name a file there|$work/hosts.crlf|--remote-files-from -
'--hosts-file -' and '--from-json -' cannot both be standard input|-|--remote-files-from /l --set --from-json -
/dev/zero: larger than a document may be (over 4 MiB)|$work/hosts.one|--remote-files-from /l --set --from-json /dev/zero
$work/doc.gone: No such file or directory|$work/hosts.one|--remote-files-from /l --set -i --from-json $work/doc.gone
$work/hosts.gone: No such file or directory|$work/hosts.gone|--remote-files-from /l
EOF
[ ! -e "$work/ssh-called" ] || fail "a list of hosts that is none: ssh was run"
# (the last: a file that cannot be read is no wrong command line)
(($(wc -l <"$work/err") == 1)) || fail "a missing list of hosts: $(cat "$work/err")"

# Without --hosts: one velkan-json, whatever the list holds, in both forms;
# each line of its messages follows "velkan-fleet: ".
corpus=$source_dir/tests/fuzz/corpus
find "$corpus" -name '*.bin' | sort >"$work/good.list"
{
  find "$corpus" -name '*.bin' | sort
  echo "$work/gone.bin"
  echo "$corpus"
  printf '%s\n' "$work/new
line.bin"
} >"$work/list"
tr '\n' '\0' <"$work/list" >"$work/list0"
status=0
"$json" --files-from "$work/list" >"$work/json.out" 2>"$work/json.err" || status=$?
((status == 2)) || fail "velkan-json over the list: status $status"
(($(wc -l <"$work/json.err") >= 3)) || fail "velkan-json over the list: $(cat "$work/json.err")"
sed 's/^/velkan-fleet: /' "$work/json.err" >"$work/fleet.err"
run 2 --files-from "$work/list"
cmp -s "$work/json.out" "$work/out" && cmp -s "$work/fleet.err" "$work/err" ||
  fail "without --hosts: not what velkan-json writes: $(cat "$work/err")"
"$json" -0 --files-from - <"$work/list0" >"$work/json.out" 2>"$work/json.err" || true
sed 's/^/velkan-fleet: /' "$work/json.err" >"$work/fleet.err"
run 2 -0 --files-from - <"$work/list0"
cmp -s "$work/json.out" "$work/out" && cmp -s "$work/fleet.err" "$work/err" ||
  fail "without --hosts, NUL list on standard input: not what velkan-json writes: $(cat "$work/err")"
# A list that cannot be opened: velkan-json says so, after velkan-fleet's name.
run 2 --files-from "$work/nolist"
[ "$(cat "$work/err")" = "velkan-fleet: velkan-json: $work/nolist: No such file or directory" ] ||
  fail "a missing list without --hosts: $(cat "$work/err")"
[ ! -s "$work/out" ] || fail "a missing list without --hosts: output"
# A velkan-json that a signal ends: velkan-fleet ends by the same signal.
mkdir "$work/killed"
cp "$fleet" "$work/killed/velkan-fleet"
ln -s "$(dirname "$(readlink -f "$fleet")")/velkan-fleet-blocks" "$work/killed/velkan-fleet-blocks"
printf '#!/bin/sh\necho "velkan-json: stopped" >&2\nkill -PIPE $$\n' >"$work/killed/velkan-json"
chmod +x "$work/killed/velkan-json"
status=0
"$work/killed/velkan-fleet" --files-from "$work/good.list" 2>"$work/err" || status=$?
((status == 128 + 13)) || fail "velkan-json ended by SIGPIPE: status $status"
[ "$(cat "$work/err")" = "velkan-fleet: velkan-json: stopped" ] || fail "velkan-json ended by SIGPIPE: $(cat "$work/err")"
# Ended by the signal itself, as a caller (xargs, GNU parallel) tells apart
# from an exit status of 141, which the shell's $? does not.
python3 -c 'import subprocess, sys; sys.exit(subprocess.run(sys.argv[1:], stderr=subprocess.DEVNULL).returncode != -13)' \
  "$work/killed/velkan-fleet" --files-from "$work/good.list" || fail "velkan-json ended by SIGPIPE: velkan-fleet did not end by it"
run 0 --files-from "$work/good.list"
"$json" --files-from "$work/good.list" | cmp -s - "$work/out" || fail "without --hosts: not velkan-json's output"
# Standard error a pipe that no one reads any more, and more messages than
# the pipe holds: the messages are lost, not the documents, and the status
# is velkan-json's.
{
  for i in $(seq 2000); do printf '%s/gone-%0100d.bin\n' "$work" "$i"; done
  cat "$work/good.list"
} >"$work/many-gone.list"
exec {unread}> >(true)
wait $!
status=0
"$fleet" --files-from "$work/many-gone.list" 2>&"$unread" >"$work/out" || status=$?
exec {unread}>&-
((status == 2)) || fail "standard error unread: status $status"
"$json" --files-from "$work/good.list" | cmp -s - "$work/out" || fail "standard error unread: documents lost"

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
# An entry too long to be a path is told and left out; with nothing else in
# the list, nothing runs (status 2). A list that never ends is given up.
head -c 5000 /dev/zero | tr '\0' x >"$work/long.list"
echo >>"$work/long.list"
run 2 --hosts host1 --files-from "$work/long.list"
[ "$(cat "$work/err")" = "velkan-fleet: $work/long.list: line 1: a path longer than PATH_MAX (4096 bytes): $(head -c 64 "$work/long.list")...; the line is left out" ] ||
  fail "a path longer than PATH_MAX: $(cat "$work/err")"
run 2 --hosts host1 --files-from /dev/zero
grep -qxF "velkan-fleet: /dev/zero: line 1: no end in its first 1073741824 bytes; the rest of the list is not read" "$work/err" ||
  fail "a list from /dev/zero: $(head -c 300 "$work/err")"
# No scratch directory for the list: mktemp's reason, after velkan-fleet's name.
TMPDIR=$work/nonexistent run 2 --hosts host1 --files-from "$work/good.list"
# (mktemp quotes the template as the locale does.)
[[ $(cat "$work/err") == "velkan-fleet: mktemp: "*"$work/nonexistent/velkan-fleet.XXXXXX"*": No such file or directory" ]] ||
  fail "no scratch directory: $(cat "$work/err")"
[ ! -e "$work/ssh-called" ] || fail "a host was contacted"

# A list of one path goes to the hosts as a longer one does: here no host
# answers, so its document is missing.
printf '%s\n' "$source_dir/examples/sample_cdu.bin" >"$work/one.list"
run 3 --hosts host1 --files-from "$work/one.list"
[ -e "$work/ssh-called" ] || fail "a list of one path: no host was asked"
[ "$(cat "$work/err")" = "velkan-fleet: host1: left out: it did not answer as a host with velkan-json does
velkan-fleet: no host can run velkan-json (host1): none of the 1 documents was written" ] ||
  fail "a list of one path: $(cat "$work/err")"
[ ! -s "$work/out" ] || fail "a list of one path, no host: output"

# Without --hosts, SIGTERM mid-list: velkan-json stops between two images,
# the documents written stay whole, the first image not read is named and
# the others counted, and velkan-fleet ends by the signal. However far
# velkan-json had got, every path is a document or counted.
mkfifo "$work/fifo"
exec 5<>"$work/fifo"
"$fleet" --files-from - <"$work/fifo" >"$work/out" 2>"$work/err" 5>&- &
fleet_pid=$!
for _ in $(seq 100); do echo "$source_dir/examples/sample_cdu.bin"; done >&5
sleep 0.2
kill -TERM "$fleet_pid"
for _ in $(seq 50); do echo "$source_dir/examples/sample_cdu.bin"; done >&5
exec 5>&-
status=0
wait "$fleet_pid" || status=$?
((status == 143)) || fail "SIGTERM without hosts: status $status"
one=$("$json" --lines "$source_dir/examples/sample_cdu.bin")
[ ! -s "$work/out" ] || ! grep -Fxv -- "$one" "$work/out" >/dev/null || fail "SIGTERM without hosts: a line is not whole"
documents=$(wc -l <"$work/out")
grep -qx "velkan-fleet: velkan-json: $source_dir/examples/sample_cdu.bin: not read, nor any after it: stopped by SIGTERM" \
  "$work/err" || fail "SIGTERM without hosts: the first image not read is not named: $(cat "$work/err")"
grep -qx "velkan-fleet: velkan-json: stopped by SIGTERM: $((150 - documents)) images have no document" "$work/err" ||
  fail "SIGTERM without hosts, $documents documents: $(cat "$work/err")"

# velkan-fleet without velkan-fleet-blocks beside it or where it is
# installed: said, with status 2, before anything runs.
mkdir "$work/alone"
cp "$fleet" "$work/alone/velkan-fleet"
for arguments in "--files-from $work/good.list" "--hosts host1 --files-from $work/good.list"; do
  read -r -a words <<<"$arguments"
  status=0
  "$work/alone/velkan-fleet" "${words[@]}" >"$work/out" 2>"$work/err" || status=$?
  ((status == 2)) || fail "no velkan-fleet-blocks, velkan-fleet $arguments: status $status"
  [[ $(cat "$work/err") == "velkan-fleet: velkan-fleet-blocks is neither beside velkan-fleet nor in $(readlink -f "$work/alone")/"*/velkan ]] ||
    fail "no velkan-fleet-blocks, velkan-fleet $arguments: $(cat "$work/err")"
  [ ! -s "$work/out" ] || fail "no velkan-fleet-blocks: output"
done

# GNU parallel failing by itself (status 255, where it otherwise counts the
# failed jobs), behind hosts that answer: its message is passed on, then
# every block is named, with its paths, then that it failed.
mkdir "$work/bin"
cat >"$work/bin/parallel" <<EOF
#!/bin/sh
[ "\$1" = --version ] && exec "$(command -v parallel)" --version
echo "parallel: Error: out of luck" >&2
exit 255
EOF
cat >"$work/answering-ssh" <<EOF
#!/bin/sh
printf '%s\n' "$version" 4
EOF
chmod +x "$work/bin/parallel" "$work/answering-ssh"
PATH=$work/bin:$PATH PARALLEL_SSH=$work/answering-ssh run 3 --hosts host1 --files-from "$work/one.list"
[ "$(cat "$work/err")" = "velkan-fleet: parallel: Error: out of luck
velkan-fleet: block 1 of 1, paths 1 to 1 of the list: no documents (it did not run)
velkan-fleet: $source_dir/examples/sample_cdu.bin: missing
velkan-fleet: 1 of 1 documents are missing, in 1 of 1 blocks
velkan-fleet: GNU parallel ended with status 255" ] || fail "GNU parallel failing: $(cat "$work/err")"
[ ! -s "$work/out" ] || fail "GNU parallel failing: output"

echo "velkan-fleet's command line holds"
