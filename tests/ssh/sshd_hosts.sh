# shellcheck shell=bash
# Stand-in hosts for tests that run over ssh: an sshd of its own for each, on
# a loopback address (127.0.0.2, 127.0.0.3, ...) and a free port, with its own
# host key, configuration and log in a scratch directory, and key login for
# the user running the test. Nothing outside 127.0.0.0/8 is listened on or
# contacted.
#
# Sourced by bash; then, in this order:
#   sshd_hosts_setup DIR    the user's key and the client configuration in
#                           DIR; exits 77 (skipped) when sshd cannot run here,
#                           which as root (as in CI) is a failure instead
#   sshd_host_start NAME ADDRESS PATH
#                           an sshd on ADDRESS, reached as host NAME, whose
#                           sessions get PATH and a HOME of their own
#   sshd_host_start_own NAME ADDRESS PATH DIR [MOUNT]
#                           the same, in a mount namespace of its own where
#                           the directory DIR is bound at MOUNT (by default
#                           $SSHD_HOSTS_OWN): for sshd and every session on
#                           it, MOUNT holds DIR's files, so that one path
#                           names different files on each host, as the drive
#                           images of real servers do
#   sshd_hosts_defer        the hosts started from here on are logged in to
#                           not each as it starts but all at once, by
#   sshd_hosts_ready        which returns when each of them has taken a login
#   sshd_host_kill NAME     host NAME dies at once, with every session on it
#   sshd_host_freeze NAME   host NAME stops answering, with every session on
#                           it, as a host that hangs: its connections stay
#                           open and nothing comes back on them
#   sshd_host_thaw NAME     host NAME goes on from where it was frozen
#   sshd_hosts_stop         the same for every host still up; the caller runs
#                           it on EXIT, so that it runs whatever happens
#
# Clients run "ssh -F $SSHD_HOSTS_CONFIG": that file names each host with its
# address and port, the user's key and a known_hosts file of the scratch
# directory that holds the hosts' keys, so neither ~/.ssh nor the system's
# ssh_config is read or changed. Each sshd runs in the foreground of a
# background job, and is stopped by its PID.
#
# A host of its own files runs under "unshare -m --propagation private",
# which binds DIR at MOUNT in the new namespace and then becomes the sshd
# (it forks nothing, so the PID is the sshd's). The bind is seen by that
# sshd and its sessions only, never by the test or the other hosts, and it
# goes with the namespace when the last of its processes ends: nothing is
# mounted or unmounted in the test's own namespace. A bind needs its mount
# point to exist, so the default one, $SSHD_HOSTS_OWN, is a directory of the
# scratch directory, empty for the test itself (a program that read it
# locally rather than on the host would find nothing there), and removed
# with the scratch directory. A fixed path such as /srv/cdu would have to be
# made on the machine's own file system, and two tests at once would share
# it: the one that made it would remove it at its end, and that detaches the
# other's binds on it. A MOUNT outside the scratch directory may still be
# given: it is made if it is absent (its parent must exist), and removed by
# sshd_hosts_stop only then. Binding needs root, or a user namespace; where
# it cannot be had, the test is skipped as when sshd cannot run.

sshd_hosts_dir=
SSHD_HOSTS_CONFIG=
SSHD_HOSTS_SSHD=
SSHD_HOSTS_OWN=
sshd_hosts_deferring=
sshd_hosts_pending=() # the hosts started but not yet logged in to
sshd_hosts_made=() # the mount points that sshd_host_start_own made
declare -A sshd_host_pid=() # NAME -> the PID of its listening sshd
declare -A sshd_host_port=()

# sshd cannot run here: the test is skipped. As root everything it needs can
# be had, so there a failure is one.
sshd_hosts_cannot() {
  if [ "$(id -u)" -eq 0 ]; then
    echo "FAIL: sshd does not run: $*" >&2
    exit 1
  fi
  echo "sshd cannot run here, so skipped: $*"
  exit 77
}

sshd_hosts_setup() {
  sshd_hosts_dir=$1
  SSHD_HOSTS_SSHD=$(command -v sshd || true)
  [ -n "$SSHD_HOSTS_SSHD" ] || [ ! -x /usr/sbin/sshd ] || SSHD_HOSTS_SSHD=/usr/sbin/sshd
  if [ -z "$SSHD_HOSTS_SSHD" ]; then
    echo "sshd is not installed (the Debian package openssh-server; scripts/install-deps installs it): skipped"
    exit 77
  fi
  if ! command -v ssh >/dev/null || ! command -v ssh-keygen >/dev/null; then
    echo "ssh is not installed (the Debian package openssh-client; scripts/install-deps installs it): skipped"
    exit 77
  fi
  # sshd will not start without the directory it confines each login's
  # unprivileged half to.
  if [ ! -d /run/sshd ]; then
    mkdir -m 0755 /run/sshd 2>/dev/null || sshd_hosts_cannot "/run/sshd is missing and $(id -un) cannot make it"
  fi

  mkdir -p "$sshd_hosts_dir"
  ssh-keygen -q -t ed25519 -N '' -C velkan-test -f "$sshd_hosts_dir/id_ed25519"
  cp "$sshd_hosts_dir/id_ed25519.pub" "$sshd_hosts_dir/authorized_keys"
  : >"$sshd_hosts_dir/known_hosts"
  SSHD_HOSTS_CONFIG=$sshd_hosts_dir/ssh_config
  SSHD_HOSTS_OWN=$sshd_hosts_dir/srv/cdu
  mkdir -p "$SSHD_HOSTS_OWN"
  # ssh takes the first value it reads for each option, so the blocks of the
  # hosts, appended below, add only their address, port and key name.
  cat >"$SSHD_HOSTS_CONFIG" <<EOF
Host *
  User $(id -un)
  IdentityFile $sshd_hosts_dir/id_ed25519
  IdentitiesOnly yes
  IdentityAgent none
  UserKnownHostsFile $sshd_hosts_dir/known_hosts
  GlobalKnownHostsFile /dev/null
  StrictHostKeyChecking yes
  CheckHostIP no
  BatchMode yes
  ConnectTimeout 5
  ServerAliveInterval 2
  ServerAliveCountMax 3
  ControlMaster no
  ControlPath none
  LogLevel ERROR
EOF
}

# A free port is one that sshd manages to bind: a few are tried from a random
# base, so that test runs side by side do not collide.
sshd_host_start() {
  sshd_hosts_launch "$1" "$2" "$3"
}

sshd_host_start_own() {
  local name=$1 own=$4 mount=${5:-$SSHD_HOSTS_OWN}
  [ -d "$own" ] || { echo "FAIL: $name: $own is no directory" >&2; exit 1; }
  own=$(cd "$own" && pwd -P)
  if [ ! -e "$mount" ]; then
    mkdir "$mount" || { echo "FAIL: $name: cannot make the mount point $mount" >&2; exit 1; }
    sshd_hosts_made+=("$mount")
  fi
  # The bind is tried once on its own, so that a failure to bind is told
  # from a failure to start sshd.
  mkdir -p "$sshd_hosts_dir/$name"
  unshare -m --propagation private -- mount --bind -- "$own" "$mount" 2>"$sshd_hosts_dir/$name/bind.err" ||
    sshd_hosts_cannot "no mount namespace with $own at $mount: $(head -n 1 "$sshd_hosts_dir/$name/bind.err")"
  # shellcheck disable=SC2016 # expanded by the sh in the namespace
  sshd_hosts_launch "$1" "$2" "$3" unshare -m --propagation private -- \
    sh -c 'mount --bind -- "$1" "$2" || exit 125; shift 2; exec "$@"' sh "$own" "$mount"
}

# sshd_hosts_launch NAME ADDRESS PATH [COMMAND...]: the sshd of host NAME,
# run by COMMAND (which ends by running its arguments) when one is given.
sshd_hosts_launch() {
  local name=$1 address=$2 path=$3
  shift 3
  local dir=$sshd_hosts_dir/$name
  # A home of its own: the user's shell start-up files are not read there,
  # so that what they print or take time for does not come into the test.
  mkdir -p "$dir/home"
  ssh-keygen -q -t ed25519 -N '' -C "$name" -f "$dir/host_key"
  local port attempt tries pid base=$((20000 + RANDOM % 40000))
  for ((attempt = 0; attempt < 10; ++attempt)); do
    port=$((base + attempt * 7))
    cat >"$dir/sshd_config" <<EOF
ListenAddress $address:$port
HostKey $dir/host_key
PidFile none
AuthorizedKeysFile $sshd_hosts_dir/authorized_keys
AuthenticationMethods publickey
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
AllowUsers $(id -un)
UsePAM no
StrictModes no
PrintMotd no
PrintLastLog no
X11Forwarding no
AllowTcpForwarding no
SetEnv PATH=$path HOME=$dir/home
LogLevel ERROR
EOF
    "$SSHD_HOSTS_SSHD" -t -f "$dir/sshd_config" 2>"$dir/sshd.log" ||
      sshd_hosts_cannot "$(head -n 1 "$dir/sshd.log")"
    "$@" "$SSHD_HOSTS_SSHD" -D -f "$dir/sshd_config" -E "$dir/sshd.log" </dev/null &
    pid=$!
    sshd_host_pid[$name]=$pid
    # Up when it takes a connection; gone when it could not bind the port.
    for ((tries = 0; tries < 100; ++tries)); do
      kill -0 "$pid" 2>/dev/null || break
      if (exec 3<>"/dev/tcp/$address/$port") 2>/dev/null; then
        sshd_host_port[$name]=$port
        break 2
      fi
      sleep 0.05
    done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    unset "sshd_host_pid[$name]"
  done
  [ -n "${sshd_host_port[$name]:-}" ] || sshd_hosts_cannot "no sshd could listen on $address: $(tail -n 1 "$dir/sshd.log")"
  printf 'Host %s\n  HostName %s\n  Port %s\n  HostKeyAlias %s\n' "$name" "$address" "$port" "$name" \
    >>"$SSHD_HOSTS_CONFIG"
  # The host's own key, so that the client trusts it and no other.
  echo "$name $(cat "$dir/host_key.pub")" >>"$sshd_hosts_dir/known_hosts"
  sshd_hosts_pending+=("$name")
  [ -n "$sshd_hosts_deferring" ] || sshd_hosts_ready
}

sshd_hosts_defer() {
  sshd_hosts_deferring=1
}

# One login to each host started and not yet logged in to, all at once, to
# know that the user can log in at all (a user whose shell is not a shell
# cannot). A login takes a few tenths of a second, most of it the key
# exchange, so many hosts are ready much sooner this way.
sshd_hosts_ready() {
  local name i=0 pids=()
  for name in "${sshd_hosts_pending[@]}"; do
    ssh -F "$SSHD_HOSTS_CONFIG" "$name" true </dev/null 2>"$sshd_hosts_dir/$name/login.err" &
    pids+=($!)
  done
  for name in "${sshd_hosts_pending[@]}"; do
    wait "${pids[i++]}" ||
      sshd_hosts_cannot "$(id -un) cannot log in to $name: $(tail -n 1 "$sshd_hosts_dir/$name/login.err")"
  done
  sshd_hosts_pending=()
  sshd_hosts_deferring=
}

# The PIDs of PID's descendants, from one reading of the process table: a
# host with a few dozen sessions has as many processes, and a ps for each
# took a second or more on a busy machine.
sshd_hosts_descendants() {
  ps -e -o pid=,ppid= 2>/dev/null | awk -v root="$1" '
    { children[$2] = children[$2] " " $1 }
    END {
      queue[1] = root; n = 1
      for (i = 1; i <= n; ++i) {
        count = split(children[queue[i]], kids, " ")
        for (k = 1; k <= count; ++k) { queue[++n] = kids[k]; print kids[k] }
      }
    }'
}

# The listener is stopped first, so that it forks no more, then every process
# under it, twice over for those that were forking, and all are killed at once.
sshd_host_kill() {
  local name=$1 pid=${sshd_host_pid[$1]:-} all=
  [ -n "$pid" ] || return 0
  if kill -STOP "$pid" 2>/dev/null; then
    for _ in 1 2; do
      all=$(sshd_hosts_descendants "$pid")
      # shellcheck disable=SC2086
      [ -z "$all" ] || kill -STOP $all 2>/dev/null || true
    done
    # shellcheck disable=SC2086
    kill -KILL "$pid" $all 2>/dev/null || true
  fi
  wait "$pid" 2>/dev/null || true
  unset "sshd_host_pid[$name]"
}

sshd_host_freeze() {
  local pid=${sshd_host_pid[$1]:-} all=
  [ -n "$pid" ] || return 0
  kill -STOP "$pid" 2>/dev/null || return 0
  for _ in 1 2; do
    all=$(sshd_hosts_descendants "$pid")
    # shellcheck disable=SC2086
    [ -z "$all" ] || kill -STOP $all 2>/dev/null || true
  done
}

sshd_host_thaw() {
  local pid=${sshd_host_pid[$1]:-} all=
  [ -n "$pid" ] || return 0
  all=$(sshd_hosts_descendants "$pid")
  # shellcheck disable=SC2086
  kill -CONT "$pid" $all 2>/dev/null || true
}

sshd_hosts_stop() {
  local name mount
  for name in "${!sshd_host_pid[@]}"; do
    sshd_host_kill "$name"
  done
  for mount in "${sshd_hosts_made[@]}"; do
    rmdir -- "$mount" 2>/dev/null || true
  done
  sshd_hosts_made=()
}
