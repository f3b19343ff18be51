#!/usr/bin/env bash
# Measures velkan-fleet reading the images where they live, over stand-in
# hosts on loopback addresses (the sshd of tests/ssh/sshd_hosts.sh, each in
# a mount namespace of its own where one path holds that host's images and
# their list), against the slowest of the same hosts read alone, each by one
# "ssh HOST velkan-json --lines --files-from LIST" over its own images: that
# host's share is the least the whole run can take. Every round runs
# velkan-fleet over all the hosts, then each host alone, one after another,
# so that all see the same machine load. Prints when and on what machine it
# ran (bench/machine.sh), then the median wall times, their ratio and the
# target (velkan-fleet within 2x the slowest host), and the sum of the hosts
# read one after another (what a loop over the hosts takes); asserts nothing.
#
# Usage: bench/remote.sh [HOSTS [IMAGES]]   (default 20 hosts of 1000 images)
# VELKAN_BENCH_ROUNDS (default 5) sets the number of rounds. Needs root (or
# what else lets sshd run and mount namespaces be made), sshd, ssh, GNU
# parallel, unshare and a C compiler; the hosts listen on 127.0.0.2 and up.
set -euo pipefail
cd "$(dirname "$0")/.."
hosts=${1:-20}
count=${2:-1000}
rounds=${VELKAN_BENCH_ROUNDS:-5}
((hosts >= 1 && hosts <= 250)) || { echo "1 to 250 hosts, not $hosts" >&2; exit 1; }
work=build-bench-remote

cmake -S . -B "$work" -DCMAKE_BUILD_TYPE=Release -DVELKAN_BUILD_TESTS=OFF >/dev/null
cmake --build "$work" -j4 --target velkan-json velkan-fleet-blocks velkan_core >/dev/null
[[ -x $work/velkan-json && -x $work/velkan-fleet ]] || { echo "velkan-json or velkan-fleet was not built" >&2; exit 1; }
cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$work/CMakeCache.txt")
"$cxx" -std=c++20 -O2 -I. bench/make_fleet.cpp "$work/libvelkan_core.a" -o "$work/make_fleet"
cc -O2 bench/measure.c -o "$work/measure"
json=$(readlink -f "$work/velkan-json")
fleet=$(readlink -f "$work/velkan-fleet")
measure=$(readlink -f "$work/measure")

# shellcheck source=tests/ssh/sshd_hosts.sh
. tests/ssh/sshd_hosts.sh
scratch=$(mktemp -d "${TMPDIR:-/tmp}/velkan-bench-remote.XXXXXX")
trap 'sshd_hosts_stop; rm -rf "$scratch"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
sshd_hosts_setup "$scratch/ssh"
own=$SSHD_HOSTS_OWN
export PARALLEL_SSH="ssh -F $SSHD_HOSTS_CONFIG"

# Each host's images: the fleet of bench/make_fleet.cpp with the host's
# number as its seed, so that no two hosts hold the same images, and its
# list naming them at the path they have on the host.
mkdir "$scratch/bin"
ln -s "$json" "$scratch/bin/velkan-json"
names=()
for ((n = 1; n <= hosts; ++n)); do
  name=$(printf 'host%03d' "$n")
  names+=("$name")
  "$work/make_fleet" "$scratch/$name" "$count" "$n" | sed "s|^$scratch/$name/|$own/|" >"$scratch/$name.list"
  mv "$scratch/$name.list" "$scratch/$name/list"
done
sshd_hosts_defer
for ((n = 1; n <= hosts; ++n)); do
  sshd_host_start_own "${names[n - 1]}" "127.0.0.$((n + 1))" "$scratch/bin:/usr/bin:/bin" "$scratch/${names[n - 1]}"
done
sshd_hosts_ready
host_list=$(
  IFS=,
  echo "${names[*]}"
)

# Once untimed, to warm the page cache and check that every host answers
# with all its documents.
"$fleet" --hosts "$host_list" --remote-files-from "$own/list" >"$scratch/fleet.jsonl" 2>"$scratch/fleet.err" || {
  tail -n 5 "$scratch/fleet.err" >&2
  echo "velkan-fleet failed over the hosts" >&2
  exit 1
}
lines=$(wc -l <"$scratch/fleet.jsonl")
((lines == hosts * count)) || { echo "velkan-fleet wrote $lines documents of $((hosts * count))" >&2; exit 1; }
alone() { # HOST: that host's images read over one ssh, with its timing
  "$measure" ssh -F "$SSHD_HOSTS_CONFIG" "$1" velkan-json --lines --files-from "$own/list"
}
first=$("$measure" -o "$scratch/alone.jsonl" ssh -F "$SSHD_HOSTS_CONFIG" "${names[0]}" \
  velkan-json --lines --files-from "$own/list")
[[ ${first##* } == 0 && $(wc -l <"$scratch/alone.jsonl") == "$count" ]] ||
  { echo "velkan-json over ssh on ${names[0]} did not write its $count documents" >&2; exit 1; }

: >"$scratch/rounds"
for ((r = 0; r < rounds; ++r)); do
  echo "fleet $("$measure" "$fleet" --hosts "$host_list" --remote-files-from "$own/list" 2>/dev/null)" >>"$scratch/rounds"
  for name in "${names[@]}"; do
    echo "alone-$r $(alone "$name")" >>"$scratch/rounds"
  done
done
awk '$5 != 0 { print "a timed run failed: " $0; bad = 1 } END { exit bad }' "$scratch/rounds" >&2
# Per round, the slowest host alone and the sum over the hosts.
: >"$scratch/per-round"
for ((r = 0; r < rounds; ++r)); do
  awk -v k="alone-$r" '$1 == k { if ($3 > max) max = $3; sum += $3 } END { print "slowest", max; print "sum", sum }' \
    "$scratch/rounds" >>"$scratch/per-round"
done
cat "$scratch/per-round" >>"$scratch/rounds"

median() { # of column 3 (wall seconds) of the lines of kind $1
  awk -v k="$1" '$1 == k { print $3 }' "$scratch/rounds" | sort -g |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
median_of() { # column 2 of the lines of kind $1
  awk -v k="$1" '$1 == k { print $2 }' "$scratch/rounds" | sort -g |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
fleet_wall=$(median fleet)
slowest=$(median_of slowest)
sum=$(median_of sum)

bench/machine.sh "$cxx"
echo "$hosts hosts on loopback, $count images each, $rounds rounds, medians of wall time:"
awk -v f="$fleet_wall" -v s="$slowest" -v t="$sum" -v h="$hosts" '
  BEGIN {
    printf "  %-62s %8.3f s\n", "velkan-fleet --hosts ... --remote-files-from", f
    printf "  %-62s %8.3f s\n", "slowest host alone: ssh HOST velkan-json --lines --files-from", s
    printf "  %-62s %8.3f s\n", "the " h " hosts alone, one after another", t
    printf "  velkan-fleet / slowest host: %.2fx (target: at most 2x)\n", f / s
  }'
