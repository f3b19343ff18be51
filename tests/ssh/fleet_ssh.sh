#!/usr/bin/env bash
# velkan-fleet over real ssh, on two stand-in hosts: an sshd on 127.0.0.2
# (host1) and one on 127.0.0.3 (host2), each giving its logins a PATH with a
# directory of its own that holds velkan-json, so that a host can lose it or
# get a different one. Whatever goes wrong on the hosts, every image of the
# list is either a document, in list order, or named on standard error, no
# truncated line is written, and the status says which.
# The commands of the README's section on many machines are run as written,
# against the same hosts.
# The cases come in two parts, each a test of its own with hosts of its own,
# so that they run side by side: PART "lost" is the hosts at work, the
# README, and hosts that lose velkan-json, die or are down; PART "hang" is
# hosts that hang or lie, a signal mid-run and a full file system.
# Usage: fleet_ssh.sh PART VELKAN_JSON VELKAN_FLEET VELKAN_SET VELKAN_MAKE_SAMPLE SOURCE_DIR
# Exits 77 (skipped) when sshd cannot run here; as root it always can.
set -euo pipefail
part=$1
shift
case $part in
  lost | hang) ;;
  *)
    echo "FAIL: no part '$part' (lost or hang)" >&2
    exit 1
    ;;
esac
# Absolute, since the hosts and the README's commands run elsewhere.
json=$(readlink -f "$1")
fleet=$(readlink -f "$2")
set_tool=$(readlink -f "$3")
make_sample=$(readlink -f "$4")
source_dir=$(readlink -f "$5")
images=1500
block=100 # 15 blocks

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/ssh/sshd_hosts.sh
. "$here/sshd_hosts.sh"

parallel --version 2>/dev/null | grep -q 'GNU parallel' || {
  echo "GNU parallel is not installed: skipped"
  exit 77
}
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

work=$(mktemp -d "${TMPDIR:-/tmp}/velkan-fleet-ssh.XXXXXX")
mounted=
trap 'sshd_hosts_stop; [ -z "$mounted" ] || umount "$mounted"; { [ ! -s "$work/sleepers" ] || kill $(cat "$work/sleepers") 2>/dev/null || true; }; rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
sshd_hosts_setup "$work/ssh"
export PARALLEL_SSH="ssh -F $SSHD_HOSTS_CONFIG"
# Every ssh of the test goes through the test's configuration (or its copy
# without keepalive), which knows only the loopback hosts: one that does not
# is refused before it resolves a name.
mkdir "$work/guard"
cat >"$work/guard/ssh" <<EOF
#!/bin/sh
if [ "\$1" != -F ] || { [ "\$2" != "$SSHD_HOSTS_CONFIG" ] && [ "\$2" != "$work/ssh/no_keepalive" ]; }; then
  echo "ssh without the test's configuration: \$*" >&2
  : >"$work/unguarded-ssh"
  exit 255
fi
exec $(command -v ssh) "\$@"
EOF
chmod +x "$work/guard/ssh"
export PATH="$work/guard:$PATH"

# The hosts, each with velkan-json in a directory of its PATH.
for host in host1 host2; do
  mkdir "$work/$host-bin"
  ln -s "$json" "$work/$host-bin/velkan-json"
done
sshd_hosts_defer
sshd_host_start host1 127.0.0.2 "$work/host1-bin:/usr/bin:/bin"
sshd_host_start host2 127.0.0.3 "$work/host2-bin:/usr/bin:/bin"
sshd_hosts_ready

# Images that differ from each other, as in the test of the parallel
# pipeline: the sample image with its maximum power-throttling level set to
# the image's number, every third in power-management layout 2 or 0 and every
# seventh cut to 2048 bytes. The directory name has a space.
dir="$work/fleet dir"
mkdir "$dir"
"$make_sample" "$work/base.bin"
perl -e '
  my ($base, $dir, $count) = @ARGV;
  open(my $in, "<:raw", $base) or die "$base: $!\n";
  local $/; my $image = <$in>;
  for my $i (0 .. $count - 1) {
    my $copy = $image;
    substr($copy, 1608, 1) = chr($i % 256);
    substr($copy, 1678, 1) = chr($i % 3);
    $copy = substr($copy, 0, 2048) if $i % 7 == 0;
    my $name = sprintf("%s/img%05d.bin", $dir, $i);
    open(my $out, ">:raw", $name) or die "$name: $!\n";
    print $out $copy;
    close($out) or die "$name: $!\n";
  }' "$work/base.bin" "$dir" "$images"
find "$dir" -name '*.bin' | sort >"$work/list"
tr '\n' '\0' <"$work/list" >"$work/list0"
(cd "$work" && find "fleet dir" -name '*.bin' | sort) >"$work/relative.list"
"$json" --files-from "$work/list" >"$work/one.jsonl"
sed '701,800d' "$work/one.jsonl" >"$work/cut.jsonl"
: >"$work/empty"
(cd "$work" && "$json" --files-from relative.list) >"$work/relative.jsonl"

# run NAME STATUS EXPECTED [ARGUMENT...]: velkan-fleet with the arguments
# ends with STATUS and writes exactly the file EXPECTED; its messages are left
# in $work/err. The list comes from standard input when it is "-".
run() {
  local name=$1 want=$2 expected=$3 status=0
  shift 3
  "$fleet" "$@" >"$work/out" 2>"$work/err" || status=$?
  ((status == want)) || {
    cat "$work/err" >&2
    fail "$name: status $status, not $want"
  }
  cmp -s "$expected" "$work/out" || {
    cat "$work/err" >&2
    fail "$name: the output differs from $(basename "$expected") ($(wc -l <"$work/out") lines)"
  }
}
# said NAME TEXT: velkan-fleet's messages hold TEXT.
said() {
  grep -qF -- "$2" "$work/err" || {
    cat "$work/err" >&2
    fail "$1: no message '$2'"
  }
}
quiet() {
  [ ! -s "$work/err" ] || {
    cat "$work/err" >&2
    fail "$1: messages where none were due"
  }
}

# The README's section on many machines, each of its commands as written, in
# a copy of the source tree's layout with the fleet its Fleets section makes.
readme() {
  local tree=$work/readme
  mkdir -p "$tree/examples" "$tree/build"
  cp "$source_dir/examples/sample_cdu.bin" "$tree/examples/"
  ln -s "$json" "$tree/build/velkan-json"
  ln -s "$set_tool" "$tree/build/velkan-set"
  ln -s "$fleet" "$tree/build/velkan-fleet"
  # The code blocks of the section whose heading starts with HEADING, each
  # ended by a line with 0x1E.
  blocks_of() { # HEADING
    awk -v heading="$1" '
      !section && index($0, heading) == 1 { section = 1; next }
      section && !inblock && /^#/ { exit }
      section && /^```sh$/ { inblock = 1; next }
      section && /^```/ { if (inblock) print "\036"; inblock = 0; next }
      inblock { print }
    ' "$source_dir/README.md"
  }
  local setup commands
  setup=$(blocks_of "## Fleets" | sed '/\x1e/q' | tr -d '\036')
  [ -n "$setup" ] || fail "README: no code block under '## Fleets'"
  (cd "$tree" && bash -euo pipefail -c "$setup") || fail "README: the fleet of the Fleets section was not made"
  (cd "$tree" && build/velkan-json --files-from build/fleet.list) >"$work/readme.jsonl"
  commands=$(blocks_of "### Many processes and machines" | tr -d '\036')
  local count=0 command
  while IFS= read -r command; do
    ((++count))
    rm -f "$tree/build/fleet.jsonl"
    (cd "$tree" && bash -euo pipefail -c "$command") 2>"$work/err" || {
      cat "$work/err" >&2
      fail "README: '$command' failed"
    }
    cmp -s "$work/readme.jsonl" "$tree/build/fleet.jsonl" ||
      fail "README: '$command' did not write what one velkan-json writes"
  done < <(printf '%s\n' "$commands" | sed -e ':a' -e '/[|\\]$/{N;s/\\\n */ /;s/|\n */| /;ba' -e '}' | grep -v '^$')
  ((count >= 3)) || fail "README: $count commands in the section on many machines"
  echo "README: $count commands of the section on many machines"
}

# host_json HOST [SCRIPT]: the velkan-json of HOST becomes the script, which
# runs for the documents ("$json" is the real one; --version always answers
# as the real one does), or the real one again without a script.
host_json() {
  local host=$1
  rm -f "$work/$host-bin/velkan-json"
  if (($# == 1)); then
    ln -s "$json" "$work/$host-bin/velkan-json"
    return
  fi
  {
    echo '#!/bin/sh'
    echo "json='$json'"
    echo 'case " $* " in *" --version "*) exec "$json" "$@" ;; esac'
    echo "$2"
  } >"$work/$host-bin/velkan-json"
  chmod +x "$work/$host-bin/velkan-json"
}
# A velkan-json that hangs: it sleeps, its PID noted so that the test can end
# it, since a process a login leaves behind is no longer the host's.
hang="echo \$\$ >>'$work/sleepers'; exec sleep 50"
# watchdog SECONDS PID: PID is killed, and $work/overdue made, when it has
# not ended after SECONDS; watchdog_end ends the watch. The sleep ends with
# it, and holds none of the test's output open in any case: a sleep left
# behind kept the test from being seen to end until it had slept its time.
watchdog() {
  (
    trap 'kill "$sleeper" 2>/dev/null; exit 0' TERM
    sleep "$1" &
    sleeper=$!
    wait "$sleeper" || exit 0
    : >"$work/overdue"
    kill -KILL "$2" || true
  ) >/dev/null 2>&1 &
  watchdog_pid=$!
}
watchdog_end() {
  kill "$watchdog_pid" 2>/dev/null || true
  wait "$watchdog_pid" 2>/dev/null || true
}
# within SECONDS NAME STATUS EXPECTED ARGUMENT...: run, in the background,
# failing when it has not ended after SECONDS.
within() {
  local limit=$1 name=$2 want=$3 expected=$4 status=0
  shift 4
  "$fleet" "$@" >"$work/out" 2>"$work/err" &
  fleet_pid=$!
  watchdog "$limit" "$fleet_pid"
  wait "$fleet_pid" || status=$?
  watchdog_end
  [ ! -e "$work/overdue" ] || fail "$name: velkan-fleet had not ended after $limit s"
  ((status == want)) || {
    cat "$work/err" >&2
    fail "$name: status $status, not $want"
  }
  cmp -s "$expected" "$work/out" || {
    cat "$work/err" >&2
    fail "$name: the output differs from $(basename "$expected") ($(wc -l <"$work/out") lines)"
  }
}
# The hosts that fail take a list of 500 paths (5 blocks) to do it.
head -n 500 "$work/list" >"$work/list500"
head -n 500 "$work/one.jsonl" >"$work/one500.jsonl"
sed '201,300d' "$work/one500.jsonl" >"$work/cut500.jsonl"
# accounted NAME: every path of the list of 500 is either a document of the
# output, in list order, or named as missing, once, and the output's lines
# are all whole documents of the list.
accounted() {
  local name=$1
  [ ! -s "$work/out" ] || [ "$(tail -c 1 "$work/out" | od -An -c | tr -d ' ')" = '\n' ] ||
    fail "$name: the output's last line is not whole"
  awk 'NR == FNR { doc[$0] = 1; next } !($0 in doc) { exit 1 }' "$work/one500.jsonl" "$work/out" ||
    fail "$name: a line of the output is no document of the list"
  sed -n 's/^{"format_version":1,"file":"\([^"]*\)",.*/\1/p' "$work/out" >"$work/written"
  sed -n 's/^velkan-fleet: \(.*\): missing$/\1/p' "$work/err" >"$work/missing"
  sort "$work/written" "$work/missing" | cmp -s - "$work/list500" || {
    grep -v ': missing$' "$work/err" >&2
    fail "$name: $(wc -l <"$work/written") documents and $(wc -l <"$work/missing") missing paths do not make the list"
  }
  # In list order: the documents written are the list's less those missing.
  awk 'NR == FNR { gone[$0] = 1; next } !($0 in gone)' "$work/missing" "$work/list500" | cmp -s - "$work/written" ||
    fail "$name: the documents are not in list order"
}


# The hosts at work, the README, and hosts that lose velkan-json, die or are
# down.
part_lost() {
  # Nothing wrong: the output of one local velkan-json, in both list forms, from
  # relative paths too (each host works in the same directory), and with the
  # jobs and blocks velkan-fleet picks itself.
  run "newline list" 0 "$work/one.jsonl" --hosts 4/host1,4/host2 --block "$block" --files-from "$work/list"
  quiet "newline list"
  run "NUL list" 0 "$work/one.jsonl" --hosts 4/host1,4/host2 --block "$block" -0 --files-from - <"$work/list0"
  quiet "NUL list"
  (cd "$work" && run "relative paths" 0 "$work/relative.jsonl" --hosts host1,host2 --block "$block" \
    --files-from relative.list)
  run "jobs and blocks by default" 0 "$work/one.jsonl" --hosts host1,host2 --files-from "$work/list"
  # Standard output that cannot be written: said, with status 2.
  status=0
  "$fleet" --hosts host1,host2 --block 500 --files-from "$work/list" >/dev/full 2>"$work/err" || status=$?
  ((status == 2)) || fail "a full standard output: status $status"
  said "a full standard output" "velkan-fleet: standard output: No space left on device"

  readme

  # An image that is not there: a message for it and status 2, as locally; its
  # block is tried on every host (it might be missing on one only) and the
  # message is the last try's, once, after "velkan-fleet: ".
  sed '150s/.*/\/nonexistent\/gone.bin/' "$work/list" >"$work/gone.list"
  status=0
  "$json" --files-from "$work/gone.list" >"$work/gone.jsonl" 2>"$work/gone.err" || status=$?
  ((status == 2)) || fail "velkan-json over a missing image: status $status"
  run "missing image" 2 "$work/gone.jsonl" --hosts 4/host1,4/host2 --block "$block" --files-from "$work/gone.list"
  sed 's/^/velkan-fleet: /' "$work/gone.err" | cmp -s - "$work/err" || {
    cat "$work/err" >&2
    fail "missing image: the messages are not velkan-json's after velkan-fleet's name"
  }

  # Blank lines in the list name no image, for velkan-json as for
  # velkan-fleet: the blocks are cut from the paths alone.
  sed -e '1i\' -e '' -e '100a\' -e '' -e '101a\' -e '' "$work/list" >"$work/blank.list"
  printf '\n\n' >>"$work/blank.list"
  run "blank lines" 0 "$work/one.jsonl" --hosts 4/host1,4/host2 --block "$block" --files-from "$work/blank.list"
  quiet "blank lines"

  # velkan-json missing on host2: host2 is named and left out.
  rm "$work/host2-bin/velkan-json"
  if ssh -F "$SSHD_HOSTS_CONFIG" host2 'command -v velkan-json' >/dev/null; then
    fail "velkan-json is found on host2 outside its own directory: the test cannot take it away"
  fi
  run "velkan-json missing on host2" 0 "$work/one.jsonl" --hosts host1,host2 --block "$block" \
    --files-from "$work/list"
  grep -qE '^velkan-fleet: host2: left out: .*velkan-json.* not found$' "$work/err" || {
    cat "$work/err" >&2
    fail "velkan-json missing on host2: host2 is not named for it"
  }

  # host2 killed mid-run: its velkan-json writes part of a block and stalls;
  # once one has, the host dies with every session on it. Its blocks, and the
  # ones handed to it after, are run on host1, and no part of what it wrote is
  # left.
  cat >"$work/host2-bin/velkan-json" <<EOF
#!/bin/sh
case " \$* " in *" --version "*) exec "$json" "\$@" ;; esac
"$json" "\$@" | { head -c 30000; : >"$work/host2-stalled"; sleep 60; }
EOF
  chmod +x "$work/host2-bin/velkan-json"
  status=0
  "$fleet" --hosts 4/host1,4/host2 --block "$block" --files-from "$work/list" >"$work/out" 2>"$work/err" &
  fleet_pid=$!
  for ((tries = 0; tries < 300; ++tries)); do
    [ ! -e "$work/host2-stalled" ] || break
    sleep 0.1
  done
  [ -e "$work/host2-stalled" ] || fail "host2 killed mid-run: no block reached host2"
  sshd_host_kill host2
  wait "$fleet_pid" || status=$?
  ((status == 0)) || {
    cat "$work/err" >&2
    fail "host2 killed mid-run: status $status"
  }
  cmp -s "$work/one.jsonl" "$work/out" || fail "host2 killed mid-run: the output differs"

  # host2 down before the run: named, left out, and nothing is lost.
  run "host2 down" 0 "$work/one.jsonl" --hosts host1,host2 --block "$block" --files-from "$work/list"
  said "host2 down" "velkan-fleet: host2: left out: "

  # A block cut off on every try: host1's velkan-json writes part of the block
  # that holds image 777 and fails. That block, paths 701 to 800, is named and
  # none of it is written; every other document is.
  rm "$work/host1-bin/velkan-json" # the link, not what it points to
  cat >"$work/host1-bin/velkan-json" <<EOF
#!/bin/sh
case " \$* " in *" --version "*) exec "$json" "\$@" ;; esac
list=\$(mktemp) && cat >"\$list" || exit 1
if grep -q img00777 "\$list"; then
  "$json" "\$@" <"\$list" | head -c 30000
  rm -f "\$list"
  exit 1
fi
"$json" "\$@" <"\$list"
status=\$?
rm -f "\$list"
exit \$status
EOF
  chmod +x "$work/host1-bin/velkan-json"
  run "a block cut off on every try" 3 "$work/cut.jsonl" --hosts host1,host2 --block "$block" \
    --files-from "$work/list"
  said "a block cut off on every try" "block 8 of 15, paths 701 to 800 of the list: no documents"
  said "a block cut off on every try" "100 of 1500 documents are missing, in 1 of 15 blocks"

  # Both hosts down: the distinct status, both named, nothing written.
  sshd_host_kill host1
  run "both hosts down" 3 "$work/empty" --hosts host1,host2 --files-from "$work/list"
  said "both hosts down" "velkan-fleet: host1: left out: "
  said "both hosts down" "velkan-fleet: host2: left out: "
  said "both hosts down" "no host can run velkan-json (host1, host2)"
}

# Hosts that hang or lie, a signal mid-run and a full file system.
part_hang() {
  # host1 hangs: each block it takes is killed at the time limit and runs on
  # host2, and every document comes, in the time of a few tries.
  host_json host1 "$hang"
  within 30 "host1 hangs" 0 "$work/one500.jsonl" --hosts 2/host1,4/host2 --block "$block" --timeout 2 \
    --files-from "$work/list500"
  said "host1 hangs" "velkan-fleet: a try ran out of its time limit and was killed"

  # host1 writes each document over two lines and ends with status 0: no try
  # of it stands, and every block runs on host2.
  host_json host1 '"$json" "$@" | sed "s/^{\"format_version\":1,/{\n\"format_version\":1,/"'
  run "wrong output with status 0" 0 "$work/one500.jsonl" --hosts 4/host1,4/host2 --block "$block" \
    --files-from "$work/list500"
  # With host1 alone, every block is named with the true reason.
  run "wrong output on the only host" 3 "$work/empty" --hosts 4/host1 --block 200 --files-from "$work/list500"
  said "wrong output on the only host" "block 1 of 3, paths 1 to 200 of the list: no documents (its last try, on host1: its output does not account for its paths: its line 1 is the document neither of $dir/img00000.bin (path 1 of the block) nor of a later path)"
  accounted "wrong output on the only host"

  # host1 writes 5 documents of every 20 and ends with status 2, naming no
  # path; host2 does the same with the block that holds image 277. That block,
  # paths 201 to 300, has no try that stands: each of its paths is named.
  host_json host1 '"$json" "$@" | awk "NR % 20 < 5"; exit 2'
  host_json host2 'list=$(mktemp) && cat >"$list" || exit 1
  if grep -q img00277 "$list"; then "$json" "$@" <"$list" | awk "NR % 20 < 5"; rm -f "$list"; exit 2; fi
  "$json" "$@" <"$list"; status=$?; rm -f "$list"; exit $status'
  run "short output with status 2" 3 "$work/cut500.jsonl" --hosts 4/host1,4/host2 --block "$block" \
    --files-from "$work/list500"
  said "short output with status 2" "block 3 of 5, paths 201 to 300 of the list: no documents (its last try, on host"
  said "short output with status 2" "its output does not account for its paths: 75 paths of 100 with neither a document nor a message, the first $dir/img00204.bin, and exit status 2)"
  said "short output with status 2" "100 of 500 documents are missing, in 1 of 5 blocks"
  accounted "short output with status 2"

  # SIGTERM mid-run, while host1 hangs on its blocks: velkan-fleet ends within
  # a few seconds by that signal, with the documents host2 wrote, whole, and
  # every other path named.
  host_json host1 "$hang"
  host_json host2 '"$json" "$@"; status=$?; echo >>"'"$work"'/host2-done"; exit $status'
  "$fleet" --hosts 4/host1,4/host2 --block "$block" --timeout 50 --files-from "$work/list500" >"$work/out" 2>"$work/err" &
  fleet_pid=$!
  for ((tries = 0; tries < 300; ++tries)); do
    [ ! -e "$work/host2-done" ] || (($(wc -l <"$work/host2-done") < 2)) || break
    sleep 0.05
  done
  kill -TERM "$fleet_pid"
  watchdog 10 "$fleet_pid"
  status=0
  wait "$fleet_pid" || status=$?
  watchdog_end
  [ ! -e "$work/overdue" ] || fail "SIGTERM: velkan-fleet had not ended 10 s after it"
  ((status == 143)) || fail "SIGTERM: status $status, not 143"
  said "SIGTERM" "velkan-fleet: stopped by SIGTERM: what had been written stays"
  said "SIGTERM" "documents are missing, in"
  accounted "SIGTERM"

  # A full file system under the output: the file is cut back to its last
  # whole document, and said so, with hosts, without, and from velkan-json.
  if mkdir "$work/small" && mount -t tmpfs -o size=2m velkan-test "$work/small" 2>/dev/null; then
    mounted=$work/small
    host_json host1
    for form in "hosts" "no hosts" "velkan-json"; do
      rm -f "$mounted/out"
      status=0
      case $form in
        hosts) "$fleet" --hosts 4/host1,4/host2 --block "$block" --files-from "$work/list500" ;;
        "no hosts") "$fleet" --files-from "$work/list500" ;;
        velkan-json) "$json" --lines --files-from "$work/list500" ;;
      esac >"$mounted/out" 2>"$work/err" || status=$?
      ((status == 2)) || fail "a full file system, $form: status $status"
      grep -q ': standard output: No space left on device; the file ends with its last whole line$' "$work/err" || {
        cat "$work/err" >&2
        fail "a full file system, $form: no message of the cut"
      }
      [ -s "$mounted/out" ] || fail "a full file system, $form: nothing written"
      cmp -s "$mounted/out" <(head -c "$(stat -c %s "$mounted/out")" "$work/one500.jsonl") ||
        fail "a full file system, $form: the output is not the documents' start"
      [ "$(tail -c 1 "$mounted/out" | od -An -c | tr -d ' ')" = '\n' ] ||
        fail "a full file system, $form: the last line is cut off"
    done
    umount "$mounted"
    mounted=
  else
    echo "no tmpfs can be mounted here: the full file system is left to the preload tests"
  fi

  # host2 stops answering mid-run, and the ssh configuration has no
  # keepalive: velkan-fleet's own finds it lost before the time limit would,
  # and its blocks run on host1.
  grep -v ServerAlive "$SSHD_HOSTS_CONFIG" >"$work/ssh/no_keepalive"
  host_json host2 ': >"'"$work"'/host2-begun"; sleep 1; exec "$json" "$@"'
  PARALLEL_SSH="ssh -F $work/ssh/no_keepalive" "$fleet" --hosts 4/host1,4/host2 --block "$block" --timeout 20 \
    --files-from "$work/list500" >"$work/out" 2>"$work/err" &
  fleet_pid=$!
  for ((tries = 0; tries < 300; ++tries)); do
    [ ! -e "$work/host2-begun" ] || break
    sleep 0.05
  done
  [ -e "$work/host2-begun" ] || fail "host2 stops answering: no block reached host2"
  sshd_host_freeze host2
  watchdog 18 "$fleet_pid"
  status=0
  wait "$fleet_pid" || status=$?
  watchdog_end
  sshd_host_thaw host2
  [ ! -e "$work/overdue" ] || fail "host2 stops answering: velkan-fleet had not ended before the time limit"
  ((status == 0)) || {
    cat "$work/err" >&2
    fail "host2 stops answering: status $status"
  }
  cmp -s "$work/one500.jsonl" "$work/out" || fail "host2 stops answering: the output differs"
  host_json host1
  host_json host2
}

"part_$part"
[ ! -e "$work/unguarded-ssh" ] || fail "ssh ran without the test's configuration"
echo "$part: every image over ssh accounted for"
