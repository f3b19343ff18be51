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

sshd_hosts_dir=
SSHD_HOSTS_CONFIG=
SSHD_HOSTS_SSHD=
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
  local name=$1 address=$2 path=$3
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
    "$SSHD_HOSTS_SSHD" -D -f "$dir/sshd_config" -E "$dir/sshd.log" </dev/null &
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
  # One login, to know that the user can log in at all (a user whose shell
  # is not a shell cannot).
  ssh -F "$SSHD_HOSTS_CONFIG" "$name" true </dev/null 2>"$dir/login.err" ||
    sshd_hosts_cannot "$(id -un) cannot log in to $name: $(tail -n 1 "$dir/login.err")"
}

# The PIDs of PID's descendants.
sshd_hosts_descendants() {
  local child
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do
    echo "$child"
    sshd_hosts_descendants "$child"
  done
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
  local name
  for name in "${!sshd_host_pid[@]}"; do
    sshd_host_kill "$name"
  done
}
