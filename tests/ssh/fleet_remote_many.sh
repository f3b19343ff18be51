#!/usr/bin/env bash
# velkan-fleet reading where the images live, on 20 stand-in hosts at once:
# an sshd on each of 127.0.0.2 to 127.0.0.21 (host01 to host20), each in a
# mount namespace of its own where one path holds that host's images and
# their list, so that the same list names different images on each host, as
# on real servers. One run over every host's list gives each host's
# documents, named with the host, as that host's own velkan-json writes
# them, and says for each host how many documents it sent and how many of
# its images it could not read; the one image missing on host07 is named.
# The run has to end within a minute, or it is killed and the test fails.
# Usage: fleet_remote_many.sh VELKAN_JSON VELKAN_FLEET VELKAN_MAKE_SAMPLE
# Exits 77 (skipped) when sshd cannot run here; as root it always can.
set -euo pipefail
json=$(readlink -f "$1")
fleet=$(readlink -f "$2")
make_sample=$(readlink -f "$3")
hosts=20
limit=60

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/ssh/sshd_hosts.sh
. "$here/sshd_hosts.sh"
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
for tool in parallel jq unshare timeout; do
  command -v "$tool" >/dev/null || {
    echo "$tool is not installed (scripts/install-deps installs it): skipped"
    exit 77
  }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/velkan-fleet-remote.XXXXXX")
trap 'sshd_hosts_stop; rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
sshd_hosts_setup "$work/ssh"
export PARALLEL_SSH="ssh -F $SSHD_HOSTS_CONFIG"
own=$SSHD_HOSTS_OWN # the path that holds each host's own images

# Each host's images: hostNN has 20 + NN of them, the sample image with its
# maximum power-throttling level set from the host's number and the image's,
# every third in power-management layout 2 or 0 and every seventh cut to
# 2048 bytes; so img00000.bin is another image on every host. Its list
# names them at the path they have there; host07's names one more, which is
# not there.
"$make_sample" "$work/base.bin"
mkdir "$work/bin"
ln -s "$json" "$work/bin/velkan-json"
names=()
for ((n = 1; n <= hosts; ++n)); do
  name=$(printf 'host%02d' "$n")
  names+=("$name")
  mkdir "$work/$name"
  perl -e '
    my ($base, $dir, $own, $host, $count) = @ARGV;
    open(my $in, "<:raw", $base) or die "$base: $!\n";
    local $/; my $image = <$in>;
    open(my $list, ">", "$dir/list") or die "$dir/list: $!\n";
    for my $i (0 .. $count - 1) {
      my $copy = $image;
      substr($copy, 1608, 1) = chr(($host * 37 + $i) % 256);
      substr($copy, 1678, 1) = chr(($host + $i) % 3);
      $copy = substr($copy, 0, 2048) if ($host + $i) % 7 == 0;
      my $name = sprintf("img%05d.bin", $i);
      open(my $out, ">:raw", "$dir/$name") or die "$dir/$name: $!\n";
      print $out $copy;
      close($out) or die "$dir/$name: $!\n";
      print $list "$own/$name\n";
    }
    close($list) or die "$dir/list: $!\n";' "$work/base.bin" "$work/$name" "$own" "$n" $((20 + n))
done
echo "$own/img99999.bin" >>"$work/host07/list"

# What each host's own velkan-json writes over its list: the same, run here
# in a namespace with the host's directory at the same path.
# shellcheck disable=SC2016 # expanded by the sh in the namespace
for name in "${names[@]}"; do
  status=0
  unshare -m --propagation private -- sh -c 'mount --bind -- "$1" "$2" && exec "$3" --files-from "$2/list"' \
    sh "$work/$name" "$own" "$json" >"$work/$name.jsonl" 2>"$work/$name.err" || status=$?
  want=0
  [ "$name" != host07 ] || want=2
  ((status == want)) || fail "velkan-json over $name's images: status $status"
done
grep -qF "$own/img99999.bin" "$work/host07.err" || fail "velkan-json does not name host07's missing image"

sshd_hosts_defer
for ((n = 1; n <= hosts; ++n)); do
  sshd_host_start_own "${names[n - 1]}" "127.0.0.$((n + 1))" "$work/bin:/usr/bin:/bin" "$work/${names[n - 1]}"
done
sshd_hosts_ready

# The run, killed with everything it started if it has not ended within the
# limit (timeout's status is then 137).
host_list=$(
  IFS=,
  echo "${names[*]}"
)
status=0
timeout -s KILL "$limit" "$fleet" --hosts "$host_list" --remote-files-from "$own/list" \
  >"$work/out" 2>"$work/err" || status=$?
((status != 137)) || fail "velkan-fleet over $hosts hosts had not ended after $limit s"
((status == 2)) || {
  cat "$work/err" >&2
  fail "status $status, not 2 (one image cannot be read)"
}

# Every line a document that names one of the hosts, and each host's, less
# that member, what its own velkan-json wrote, in its list's order. Both
# sides go through jq, so that only the documents' content is compared.
[ ! -s "$work/out" ] || [ "$(tail -c 1 "$work/out" | od -An -c | tr -d ' ')" = '\n' ] ||
  fail "the output's last line is not whole"
jq -e --arg hosts "$host_list" '.host as $h | ($hosts | split(",") | index($h)) != null' "$work/out" >/dev/null ||
  fail "a document names no host of the run"
total=0
for name in "${names[@]}"; do
  jq -c --arg h "$name" 'select(.host == $h) | del(.host)' "$work/out" >"$work/got"
  jq -c . "$work/$name.jsonl" >"$work/want"
  cmp -s "$work/want" "$work/got" ||
    fail "$name: $(wc -l <"$work/got") documents named with it, not the $(wc -l <"$work/want") its velkan-json writes"
  total=$((total + $(wc -l <"$work/want")))
done
(($(wc -l <"$work/out") == total)) || fail "$(wc -l <"$work/out") lines, not the $total documents of the hosts"

# The accounting: each host answered, with its count of documents and of
# unreadable images, and the count over all hosts says that none did not;
# host07's missing image is named with the host.
for name in "${names[@]}"; do
  documents=$(wc -l <"$work/$name.jsonl")
  unreadable=0
  [ "$name" != host07 ] || unreadable=1
  grep -qx "velkan-fleet: $name: $documents documents, $unreadable unreadable" "$work/err" || {
    cat "$work/err" >&2
    fail "$name: not accounted for as answered with $documents documents and $unreadable unreadable"
  }
done
grep -qx "velkan-fleet: $hosts hosts: $hosts answered with $total documents and 1 unreadable image, 0 unreachable, 0 timed out, 0 failed" \
  "$work/err" || {
  cat "$work/err" >&2
  fail "no count over all hosts of $hosts answered, $total documents and 1 unreadable image"
}
grep "^velkan-fleet: host07: " "$work/err" | grep -qF "$own/img99999.bin" || {
  cat "$work/err" >&2
  fail "host07's missing image is not named with its host"
}
echo "$hosts hosts, $total documents: each host's own, named, and accounted for"
