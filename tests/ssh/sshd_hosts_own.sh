#!/usr/bin/env bash
# The stand-in hosts of sshd_hosts.sh with files of their own: two hosts
# with different directories bound at the same path, and a third host
# without, each read over ssh. Each host sees its own files there, the test
# itself and the plain host see the empty scratch directory, a mount point
# that was absent is made and then removed, and nothing stays mounted in the
# test's namespace.
# Usage: sshd_hosts_own.sh
# Exits 77 (skipped) when sshd cannot run here; as root it always can.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/ssh/sshd_hosts.sh
. "$here/sshd_hosts.sh"
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

work=$(mktemp -d "${TMPDIR:-/tmp}/velkan-sshd-own.XXXXXX")
trap 'sshd_hosts_stop; rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
sshd_hosts_setup "$work/ssh"
command -v unshare >/dev/null || {
  echo "unshare is not installed (the Debian package util-linux): skipped"
  exit 77
}

for host in host1 host2; do
  mkdir "$work/$host-images"
  echo "the images of $host" >"$work/$host-images/list"
done
mkdir "$work/elsewhere"
# Three logged in to at once, and one on its own.
sshd_hosts_defer
sshd_host_start_own host1 127.0.0.2 /usr/bin:/bin "$work/host1-images"
sshd_host_start_own host2 127.0.0.3 /usr/bin:/bin "$work/host2-images"
sshd_host_start plain 127.0.0.4 /usr/bin:/bin
sshd_hosts_ready
# A mount point that is not there yet, given by the caller.
sshd_host_start_own host3 127.0.0.5 /usr/bin:/bin "$work/host1-images" "$work/elsewhere/cdu"

on() { # HOST COMMAND
  ssh -F "$SSHD_HOSTS_CONFIG" "$1" "$2" </dev/null
}
for host in host1 host2; do
  seen=$(on "$host" "cat '$SSHD_HOSTS_OWN/list'") || fail "$host: no $SSHD_HOSTS_OWN/list"
  [ "$seen" = "the images of $host" ] || fail "$host: $SSHD_HOSTS_OWN/list holds '$seen'"
done
[ "$(on host3 "cat '$work/elsewhere/cdu/list'")" = "the images of host1" ] ||
  fail "host3: the mount point given is not bound"
[ -z "$(on plain "ls -A '$SSHD_HOSTS_OWN'")" ] || fail "plain: sees a host's files at $SSHD_HOSTS_OWN"
[ -z "$(ls -A "$SSHD_HOSTS_OWN")" ] || fail "the test sees a host's files at $SSHD_HOSTS_OWN"
# A session's own namespace is its sshd's: what it writes there is its
# host's, in the host's directory.
on host2 "echo written >'$SSHD_HOSTS_OWN/new'"
[ "$(cat "$work/host2-images/new")" = written ] || fail "host2: a file written at $SSHD_HOSTS_OWN is not in its directory"
[ ! -e "$work/host1-images/new" ] || fail "host2's file is host1's too"
if findmnt -rn -o TARGET | grep -qF "$work"; then
  fail "a bind of a host is mounted in the test's namespace"
fi

sshd_hosts_stop
[ ! -e "$work/elsewhere/cdu" ] || fail "the mount point made for host3 stays after the hosts stop"
[ -d "$SSHD_HOSTS_OWN" ] || fail "the scratch mount point went with the hosts"
echo "three hosts, each with its own files at one path"
