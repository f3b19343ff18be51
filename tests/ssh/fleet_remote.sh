#!/usr/bin/env bash
# velkan-fleet over the hosts' own images, on stand-in hosts: an sshd on
# each of 127.0.0.2 to 127.0.0.6 (h1 to h5), each in a mount namespace of its
# own where /srv/cdu holds that host's images, so that the same path names
# different images on each host, as on real servers. Every host's documents
# come back with its name; a host down, a host that hangs and a host whose
# list is missing are named; a host with an unreadable image counts it; and
# velkan-set runs on each host over its own images, with one host refusing.
# The compact documents gathered are tallied by velkan-diff --documents as
# velkan-diff tallies the same images copied here, each named HOST:PATH.
# Usage: fleet_remote.sh VELKAN_JSON VELKAN_FLEET VELKAN_SET VELKAN_MAKE_SAMPLE VELKAN_DIFF
# Exits 77 (skipped) when sshd cannot run here; as root it always can.
set -euo pipefail
json=$(readlink -f "$1")
fleet=$(readlink -f "$2")
set_tool=$(readlink -f "$3")
make_sample=$(readlink -f "$4")
diff_tool=$(readlink -f "$5")

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/ssh/sshd_hosts.sh
. "$here/sshd_hosts.sh"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

work=$(mktemp -d "${TMPDIR:-/tmp}/velkan-fleet-remote.XXXXXX")
trap 'sshd_hosts_stop; rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
sshd_hosts_setup "$work/ssh"
export PARALLEL_SSH="ssh -F $SSHD_HOSTS_CONFIG"

# Each sshd runs in a mount namespace of its own, where /srv is a tmpfs of
# the namespace and /srv/cdu the host's own directory, srv/ beside its
# configuration (-f): nothing outside the namespace sees either.
[ -d /srv ] || sshd_hosts_cannot "/srv is missing, where each host's images are mounted"
unshare -m --propagation private true 2>/dev/null || sshd_hosts_cannot "no mount namespace can be made (unshare -m)"
# in_host DIR COMMAND...: the command with DIR as /srv/cdu, as a host sees it.
in_host() {
  # shellcheck disable=SC2016 # expanded by the namespace's sh
  unshare -m --propagation private sh -c \
    'mount -t tmpfs velkan-host /srv && mkdir /srv/cdu && mount --bind "$0" /srv/cdu && exec "$@"' "$@"
}
cat >"$work/sshd-in-host" <<EOF
#!/bin/sh
config=
for word in "\$@"; do
  [ "\$previous" != -f ] || config=\$word
  previous=\$word
done
exec unshare -m --propagation private sh -c \\
  'mount -t tmpfs velkan-host /srv && mkdir /srv/cdu && mount --bind "\$0" /srv/cdu && exec "\$@"' \\
  "\${config%/*}/srv" "$SSHD_HOSTS_SSHD" "\$@"
EOF
chmod +x "$work/sshd-in-host"
SSHD_HOSTS_SSHD=$work/sshd-in-host

# The programs on every host, in a directory of their PATH.
mkdir "$work/bin"
ln -s "$json" "$work/bin/velkan-json"
ln -s "$set_tool" "$work/bin/velkan-set"

# Each host's images: the sample with its maximum power-throttling level set
# to a number of the host and image; h3's are of power-management layout 2
# and its list names an image that is not there. h1 has a name with a blank
# and a quote.
"$make_sample" "$work/base.bin"
make_images() { # HOST LAYOUT NAME...
  local host=$1 layout=$2
  shift 2
  mkdir -p "$work/ssh/$host/srv"
  perl -e '
    my ($base, $dir, $host, $layout, @names) = @ARGV;
    open(my $in, "<:raw", $base) or die "$base: $!\n";
    local $/; my $image = <$in>;
    my $i = 0;
    for my $name (@names) {
      my $copy = $image;
      substr($copy, 1608, 1) = chr(10 * $host + $i++);
      substr($copy, 1678, 1) = chr($layout);
      open(my $out, ">:raw", "$dir/$name") or die "$dir/$name: $!\n";
      print $out $copy;
      close($out) or die "$dir/$name: $!\n";
    }' "$work/base.bin" "$work/ssh/$host/srv" "${host#h}" "$layout" "$@"
  for name in "$@"; do echo "/srv/cdu/$name"; done >"$work/ssh/$host/srv/list"
}
make_images h1 1 a.bin b.bin "it's a.bin"
make_images h2 1 a.bin b.bin c.bin d.bin
make_images h3 2 a.bin b.bin
echo /srv/cdu/gone.bin >>"$work/ssh/h3/srv/list"
make_images h4 1 a.bin
make_images h5 1 a.bin
cp "$work/ssh/h1/srv/list" "$work/ssh/h1/srv/only-here.list"

address=2
for host in h1 h2 h3 h4 h5; do
  sshd_host_start "$host" "127.0.0.$address" "$work/bin:/usr/bin:/bin"
  ((++address))
done

# expected HOST [OPTION...]: velkan-json over the host's list where the host
# sees it, each document with the host named after its format_version.
expected() {
  local host=$1
  shift
  { in_host "$work/ssh/$host/srv" "$json" "$@" --files-from /srv/cdu/list 2>/dev/null || true; } |
    sed 's/^{"format_version":1,/{"format_version":1,"host":"'"$host"'",/'
}

# Each run has its own TMPDIR, which must be left empty: the scratch
# directory and ssh's control sockets go at exit.
export TMPDIR=$work/tmp
mkdir "$TMPDIR"
# run NAME STATUS ARGUMENT...: velkan-fleet's output in $work/out and
# $work/err, its status STATUS.
run() {
  local name=$1 want=$2 status=0
  shift 2
  "$fleet" "$@" >"$work/out" 2>"$work/err" || status=$?
  ((status == want)) || {
    cat "$work/err" >&2
    fail "$name: status $status, not $want"
  }
  [ -z "$(ls -A "$TMPDIR")" ] || fail "$name: left in TMPDIR: $(ls -A "$TMPDIR")"
  ! pgrep -f -- "$TMPDIR/" >/dev/null || fail "$name: an ssh master outlived the run"
}
# said NAME LINE...: each LINE is a whole line of the messages.
said() {
  local name=$1 line
  shift
  for line in "$@"; do
    grep -qxF -- "$line" "$work/err" || {
      cat "$work/err" >&2
      fail "$name: no message '$line'"
    }
  done
}
# documents NAME FILE: the output holds FILE's documents, each host's
# together.
documents() {
  sort "$work/out" | cmp -s - <(sort "$2") || {
    diff <(sort "$work/out") <(sort "$2") | head -n 5 >&2
    fail "$1: the documents are not the hosts' own with their names"
  }
  local changes
  changes=$(sed 's/^{"format_version":1,"host":"\([^"]*\)".*/\1/' "$work/out" | uniq | wc -l)
  ((changes == $(sed 's/^{"format_version":1,"host":"\([^"]*\)".*/\1/' "$work/out" | sort -u | wc -l))) ||
    fail "$1: a host's documents are not together"
}

# Every host's own documents, the same path naming other images on each;
# the image missing on h3 is named and counted.
{ expected h1 && expected h2 && expected h3; } >"$work/expected"
grep -q '"host":"h2","file":"/srv/cdu/a.bin"' "$work/expected" || fail "no document of h2's a.bin"
run "each host's own images" 2 --hosts h1,h2,h3 --remote-files-from /srv/cdu/list
documents "each host's own images" "$work/expected"
said "each host's own images" \
  "velkan-fleet: h3: velkan-json: /srv/cdu/gone.bin: No such file or directory" \
  "velkan-fleet: h1: 3 documents, 0 unreadable" \
  "velkan-fleet: h2: 4 documents, 0 unreadable" \
  "velkan-fleet: h3: 2 documents, 1 unreadable" \
  "velkan-fleet: 3 hosts: 3 answered with 9 documents and 1 unreadable image, 0 unreachable, 0 timed out, 0 failed"
(($(wc -l <"$work/err") == 5)) || fail "each host's own images: other messages: $(cat "$work/err")"

# The tally of the compact documents gathered is that of the images
# themselves, copied here under the names HOST:PATH, in the order of the
# documents. (Only the compact form holds the bits no setting reads, which
# h3's images have.)
run "compact documents" 2 --hosts h1,h2,h3 --compact --remote-files-from /srv/cdu/list
mkdir "$work/copied"
sed -n 's/^{"format_version":1,"host":"\([^"]*\)","file":"\([^"]*\)".*/\1:\2/p' "$work/out" >"$work/copied/list"
while IFS= read -r name; do
  mkdir -p "$work/copied/${name%/*}"
  cp "$work/ssh/${name%%:*}/srv/${name##*/}" "$work/copied/$name"
done <"$work/copied/list"
for options in "" --json; do
  # shellcheck disable=SC2086 # none, or one option
  (cd "$work/copied" && "$diff_tool" $options --files-from list >tally.images) || true
  # shellcheck disable=SC2086
  (cd "$work/copied" && "$diff_tool" $options --documents "$work/out" >tally.documents) || true
  cmp -s "$work/copied/tally.images" "$work/copied/tally.documents" ||
    fail "velkan-diff $options --documents: not the tally of the images themselves"
done

# The hosts from a file, the images from a pattern, compact documents. A
# pattern is only a pattern on the host: nothing in it is run.
printf '# hosts\nh1\n\n  h2\n' >"$work/hosts"
{ expected h1 --compact && expected h2 --compact; } >"$work/expected"
run "a pattern" 0 --hosts-file "$work/hosts" --jobs 1 --remote-glob '/srv/cdu/*.bin' --compact
documents "a pattern" "$work/expected"
for host in h1 h2; do tr '\n' '\0' <"$work/ssh/$host/srv/list" >"$work/ssh/$host/srv/list0"; done
run "a NUL list" 0 --hosts h1,h2 -0 --remote-files-from /srv/cdu/list0 --compact
documents "a NUL list" "$work/expected"
said "a pattern" "velkan-fleet: 2 hosts: 2 answered with 7 documents and 0 unreadable images, 0 unreachable, 0 timed out, 0 failed"
# A TMPDIR that ssh would not take in a ControlPath (a blank, a quote, a %
# token): the masters' sockets go elsewhere, and the hosts answer.
mkdir "$work/tmp %h'dir"
TMPDIR="$work/tmp %h'dir" run "an odd TMPDIR" 0 --hosts h1,h2 -0 --remote-files-from /srv/cdu/list0 --compact
documents "an odd TMPDIR" "$work/expected"
rmdir "$work/tmp %h'dir"
run "a pattern with a shell's words" 0 --hosts h1 --remote-glob "/srv/cdu/\$(touch $work/run)'\`touch $work/run\`;touch $work/run *"
[ ! -e "$work/run" ] || fail "a pattern with a shell's words: a command of it ran"
[ ! -s "$work/out" ] || fail "a pattern with a shell's words: it matched"
said "a pattern with a shell's words" "velkan-fleet: h1: 0 documents, 0 unreadable"

# Standard output a pipe that no one reads any more: the write fails, said,
# and each host still answered once.
exec {unread}> >(true)
wait $!
status=0
"$fleet" --hosts h1,h2 --remote-files-from /srv/cdu/list 1>&"$unread" 2>"$work/err" || status=$?
exec {unread}>&-
((status == 2)) || fail "standard output unread: status $status"
grep -q '^velkan-fleet: standard output: Broken pipe' "$work/err" || fail "standard output unread: $(cat "$work/err")"
said "standard output unread" "velkan-fleet: h1: 3 documents, 0 unreadable" "velkan-fleet: h2: 4 documents, 0 unreadable"

# A list that is on h1 alone: h2 fails, with velkan-json's word for it.
run "a list on one host" 3 --hosts h1,h2 --remote-files-from /srv/cdu/only-here.list
expected h1 >"$work/expected"
documents "a list on one host" "$work/expected"
said "a list on one host" \
  "velkan-fleet: h2: failed: velkan-json: /srv/cdu/only-here.list: No such file or directory" \
  "velkan-fleet: 2 hosts: 1 answered with 3 documents and 0 unreadable images, 0 unreachable, 0 timed out, 1 failed"

# h4 down and h5 hanging: h4 is tried again and named unreachable, h5 named
# when its time is up, and h1's documents all come.
sshd_host_kill h4
sshd_host_freeze h5
start=$SECONDS
run "a host down, a host that hangs" 3 --hosts h1,h4,h5 --timeout 4 --remote-files-from /srv/cdu/list
((SECONDS - start < 20)) || fail "a host down, a host that hangs: $((SECONDS - start)) s"
expected h1 >"$work/expected"
documents "a host down, a host that hangs" "$work/expected"
said "a host down, a host that hangs" \
  "velkan-fleet: h5: timed out: it had not answered within its time limit of 4 s" \
  "velkan-fleet: 3 hosts: 1 answered with 3 documents and 0 unreadable images, 1 unreachable, 1 timed out, 0 failed"
grep -qE '^velkan-fleet: h4: unreachable: .*Connection refused' "$work/err" || {
  cat "$work/err" >&2
  fail "a host down: not named unreachable"
}

# SIGTERM while h5 hangs: velkan-fleet ends within a few seconds by that
# signal, h1's documents whole, h5 named, nothing left behind.
"$fleet" --hosts h1,h5 --timeout 50 --remote-files-from /srv/cdu/list >"$work/out" 2>"$work/err" &
fleet_pid=$!
for ((tries = 0; tries < 100; ++tries)); do
  grep -q '"host":"h1"' "$work/out" 2>/dev/null && break
  sleep 0.1
done
kill -TERM "$fleet_pid"
{ sleep 10 && : >"$work/overdue" && kill -KILL "$fleet_pid"; } 2>/dev/null &
watchdog=$!
status=0
wait "$fleet_pid" || status=$?
kill "$watchdog" 2>/dev/null || true
[ ! -e "$work/overdue" ] || fail "SIGTERM: velkan-fleet had not ended 10 s after it"
((status == 143)) || fail "SIGTERM: status $status, not 143"
documents "SIGTERM" "$work/expected"
said "SIGTERM" "velkan-fleet: stopped by SIGTERM: what had been written stays" \
  "velkan-fleet: h1: 3 documents, 0 unreadable" \
  "velkan-fleet: h5: failed: it was stopped with the run" \
  "velkan-fleet: 2 hosts: 1 answered with 3 documents and 0 unreadable images, 0 unreachable, 0 timed out, 1 failed"
[ -z "$(ls -A "$TMPDIR")" ] || fail "SIGTERM: left in TMPDIR: $(ls -A "$TMPDIR")"
sshd_host_thaw h5

# velkan-set on each host over its own images: a dry run changes nothing;
# with -i h1's and h2's images are written, h3's (of layout 2, which has no
# Auto PS1) refused and left byte for byte as they were.
for host in h1 h2 h3; do cp -a "$work/ssh/$host/srv" "$work/$host-before"; done
run "a dry run" 2 --hosts h1,h2,h3 --remote-files-from /srv/cdu/list --set 'auto_ps1=1 s'
for host in h1 h2 h3; do
  diff -r "$work/$host-before" "$work/ssh/$host/srv" >/dev/null || fail "a dry run: $host's images changed"
done
grep -c '"outcome":"would change"' "$work/out" | grep -qx 7 || fail "a dry run: $(cat "$work/out")"
said "a dry run" \
  "velkan-fleet: h1: 3 images: 3 would change, 0 unchanged, 0 refused, 0 failed" \
  "velkan-fleet: 3 hosts: 3 answered, 0 unreachable, 0 timed out, 0 failed; 10 images: 7 would change, 0 unchanged, 2 refused, 1 failed"

run "a write" 2 --hosts h1,h2,h3 --remote-files-from /srv/cdu/list --set -i 'auto_ps1=1 s'
diff -r "$work/h3-before" "$work/ssh/h3/srv" >/dev/null || fail "a write: h3's images changed"
for host in h1 h2; do
  for image in "$work/ssh/$host/srv/"*.bin; do
    cmp -s "$image" "$work/$host-before/${image##*/}" && fail "a write: $host's ${image##*/} was not written"
    "$set_tool" --describe "$image" auto_ps1 | grep -q '4 (1 s)' || fail "a write: $host's ${image##*/}: $("$set_tool" --describe "$image" auto_ps1)"
  done
done
sed 's/^{"format_version":1,"host":"\([^"]*\)","file":"\([^"]*\)","outcome":"\([a-z ]*\)".*/\1 \2 \3/' "$work/out" |
  sort >"$work/journal"
cat >"$work/journal.expected" <<'EOF'
h1 /srv/cdu/a.bin written
h1 /srv/cdu/b.bin written
h1 /srv/cdu/it's a.bin written
h2 /srv/cdu/a.bin written
h2 /srv/cdu/b.bin written
h2 /srv/cdu/c.bin written
h2 /srv/cdu/d.bin written
h3 /srv/cdu/a.bin refused
h3 /srv/cdu/b.bin refused
h3 /srv/cdu/gone.bin failed
EOF
diff "$work/journal.expected" "$work/journal" >&2 || fail "a write: the journals"
said "a write" \
  "velkan-fleet: h1: 3 images: 3 written, 0 unchanged, 0 refused, 0 failed" \
  "velkan-fleet: h2: 4 images: 4 written, 0 unchanged, 0 refused, 0 failed" \
  "velkan-fleet: h3: 3 images: 0 written, 0 unchanged, 2 refused, 1 failed" \
  "velkan-fleet: 3 hosts: 3 answered, 0 unreachable, 0 timed out, 0 failed; 10 images: 7 written, 0 unchanged, 2 refused, 1 failed"
grep -q '^velkan-fleet: h3: /srv/cdu/a.bin: auto_ps1=1 s: not in the power-management layout' "$work/err" ||
  fail "a write: h3's refusal is not passed on with its name: $(cat "$work/err")"

# A document here, sent to each host: h2's images take h1's settings.
"$json" "$work/ssh/h1/srv/a.bin" >"$work/document.json"
run "a document" 0 --hosts h2 --remote-files-from /srv/cdu/list --set -i --from-json - <"$work/document.json"
grep -c '"host":"h2",.*"outcome":"written"' "$work/out" | grep -qx 4 || fail "a document: $(cat "$work/out")"
for image in "$work/ssh/h2/srv/"*.bin; do
  cmp -s "$image" "$work/ssh/h1/srv/a.bin" || fail "a document: h2's ${image##*/} is not h1's a.bin"
done

# velkan-set -i whose journal is cut short once it began (the host's
# session killed after its first document, all of its images written): the
# host is named failed with what came, which counts in the closing count as
# its documents do, and velkan-set is not run on it again, which would
# journal its written images as unchanged.
rm "$work/bin/velkan-set"
cat >"$work/bin/velkan-set" <<EOF
#!/bin/sh
echo run >>/srv/cdu/runs
if [ -e /srv/cdu/slow ]; then
  "$set_tool" "\$@" | { IFS= read -r line; printf '%s\n' "\$line"; : >/srv/cdu/slept; sleep 5; }
  exit
fi
[ -e /srv/cdu/cut ] || exec "$set_tool" "\$@"
"$set_tool" "\$@" | head -n 1
kill -KILL 0
EOF
chmod +x "$work/bin/velkan-set"
: >"$work/ssh/h2/srv/cut"
run "a journal cut short" 3 --hosts h1,h2 --remote-files-from /srv/cdu/list --set -i 'auto_ps1=2 s'
said "a journal cut short" \
  "velkan-fleet: h1: 3 images: 3 written, 0 unchanged, 0 refused, 0 failed" \
  "velkan-fleet: h2: failed: its journal was cut short after 1 document (1 written, 0 unchanged, 0 refused, 0 failed); velkan-set was not run again, and its other images are as it left them" \
  "velkan-fleet: 2 hosts: 1 answered, 0 unreachable, 0 timed out, 1 failed; 4 images: 4 written, 0 unchanged, 0 refused, 0 failed"
[ "$(grep -c '"host":"h2",.*"outcome":"written"' "$work/out")" = 1 ] || fail "a journal cut short: $(cat "$work/out")"
[ "$(wc -l <"$work/ssh/h2/srv/runs")" = 1 ] || fail "a journal cut short: velkan-set ran on h2 again"
for image in "$work/ssh/h2/srv/"*.bin; do
  "$set_tool" --describe "$image" auto_ps1 | grep -q '(2 s)' || fail "a journal cut short: h2's ${image##*/} not written"
done

# velkan-json cut short the same way on every try: it is tried 3 times, its
# documents all left out, and the host named with its last try.
rm "$work/bin/velkan-json"
cat >"$work/bin/velkan-json" <<EOF
#!/bin/sh
echo run >>/srv/cdu/runs
[ ! -e /srv/cdu/hang ] || exec sleep 8
[ -e /srv/cdu/cut ] || exec "$json" "\$@"
"$json" "\$@" | head -n 1
kill -KILL 0
EOF
chmod +x "$work/bin/velkan-json"
: >"$work/ssh/h2/srv/runs"
run "output cut short" 3 --hosts h1,h2 --timeout 20 --remote-files-from /srv/cdu/list
said "output cut short" "velkan-fleet: h1: 3 documents, 0 unreadable" \
  "velkan-fleet: h2: failed: its output was cut short (try 3 of 3)"
[ "$(wc -l <"$work/ssh/h2/srv/runs")" = 3 ] || fail "output cut short: h2 tried $(wc -l <"$work/ssh/h2/srv/runs") times"
! grep -q '"host":"h2"' "$work/out" || fail "output cut short: a document of a try cut short"
# A host whose command never ends, though it logged in: named when its time
# is up, its master closed with the run.
: >"$work/ssh/h2/srv/hang"
run "a command that never ends" 3 --hosts h1,h2 --timeout 3 --remote-files-from /srv/cdu/list
said "a command that never ends" "velkan-fleet: h2: timed out: it had not answered within its time limit of 3 s"
rm "$work/ssh/h2/srv/hang"

# SIGTERM while velkan-set -i's journal comes: what came of it stays, with
# the count of it.
rm "$work/ssh/h2/srv/cut"
: >"$work/ssh/h2/srv/slow"
"$fleet" --hosts h2 --remote-files-from /srv/cdu/list --set -i 'auto_ps1=1 s' >"$work/out" 2>"$work/err" &
fleet_pid=$!
# (once the first document has come back, in the try's file)
for ((tries = 0; tries < 100; ++tries)); do
  [ -e "$work/ssh/h2/srv/slept" ] && grep -qs '"outcome"' "$TMPDIR"/velkan-fleet.*/try.0 && break
  sleep 0.1
done
kill -TERM "$fleet_pid"
status=0
wait "$fleet_pid" || status=$?
((status == 143)) || fail "SIGTERM in a journal: status $status, not 143"
said "SIGTERM in a journal" \
  "velkan-fleet: h2: failed: its journal was cut short after 1 document (1 written, 0 unchanged, 0 refused, 0 failed); velkan-set was not run again, and its other images are as it left them"
[ "$(grep -c '"host":"h2",.*"outcome":"written"' "$work/out")" = 1 ] || fail "SIGTERM in a journal: $(cat "$work/out")"
[ -z "$(ls -A "$TMPDIR")" ] || fail "SIGTERM in a journal: left in TMPDIR: $(ls -A "$TMPDIR")"

echo "velkan-fleet over each host's own images: every host accounted for"
