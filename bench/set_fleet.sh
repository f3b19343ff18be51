#!/usr/bin/env bash
# Measures velkan-set --files-from -i over a fleet of images, each replaced
# in one process, against a floor program (bench/set_floor.c) that does in
# one process the system calls a replacement needs for each image (open,
# read, write a temporary file, fsync, rename) and one directory fsync. Run
# on the worktree's file system (ext4 here) and on tmpfs (/dev/shm), side by
# side: every round runs both programs on both, so all see the same machine
# load. Each round's edit flips the LED blink rate of every image, so that
# every image is written in every run. Prints when and on what machine it
# ran (bench/machine.sh), then a table of CPU (user+sys) and wall time per
# image, the ratios and the target; asserts nothing. The floor with
# --calls makes exactly the system calls velkan-set makes for each image
# and nothing else: its row shows how much of the ratio is the
# kernel's work for those calls, and how much velkan-set's own.
#
# Usage: bench/set_fleet.sh [N]   (default 1000 images)
# VELKAN_BENCH_ROUNDS (default 5) sets the number of rounds;
# VELKAN_BENCH_TMPFS (default /dev/shm) the tmpfs directory to use;
# VELKAN_BENCH_BASE names another velkan-set (an earlier build) to measure
# in the same rounds, for rows of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-1000}
rounds=${VELKAN_BENCH_ROUNDS:-5}
tmpfs=${VELKAN_BENCH_TMPFS:-/dev/shm}
work=build-bench-set

cmake -S . -B "$work" -DCMAKE_BUILD_TYPE=Release -DVELKAN_BUILD_TESTS=OFF >/dev/null
cmake --build "$work" -j4 --target velkan-set velkan_core >/dev/null
cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$work/CMakeCache.txt")
"$cxx" -std=c++20 -O2 -I. bench/make_fleet.cpp "$work/libvelkan_core.a" -o "$work/make_fleet"
cc -O2 bench/set_floor.c -o "$work/set_floor"
cc -O2 bench/measure.c -o "$work/measure"
set_=$work/velkan-set
floor=$work/set_floor
base=${VELKAN_BENCH_BASE:-}

on_tmpfs=$(mktemp -d "$tmpfs/velkan-bench-set.XXXXXX")
trap 'rm -rf "$on_tmpfs"' EXIT
declare -A place=([disk]="$PWD/$work/fleet" [tmpfs]="$on_tmpfs/fleet")
declare -A fstype
for fs in disk tmpfs; do
  rm -rf "${place[$fs]}"
  "$work/make_fleet" "${place[$fs]}" "$count" 1 >"$work/list-$fs"
  fstype[$fs]=$(df -T "${place[$fs]}" | awk 'NR == 2 { print $2 }')
  # Every image to one blink rate first, so that each timed run changes every one.
  "$set_" -q --files-from "$work/list-$fs" -i led_blink_rate=500ms 2>"$work/set-$fs.err" ||
    { echo "velkan-set failed on the fleet ($fs): $(tail -n 1 "$work/set-$fs.err")" >&2; exit 1; }
done

: >"$work/rounds"
declare -A runs=([disk]=0 [tmpfs]=0)
# One timed run of a velkan-set ($2) on the fleet of $1 as $3 in the rounds;
# each run flips the rate the last one gave.
timed_set() {
  local rate=250ms
  ((runs[$1]++ % 2 == 0)) || rate=500ms
  echo "$3-$1 $("$work/measure" "$2" -q --files-from "$work/list-$1" -i led_blink_rate=$rate 2>"$work/set-$1.err")" >>"$work/rounds"
  closing=$(tail -n 1 "$work/set-$1.err")
  [[ $closing == "velkan-set: $count images: $count written, 0 unchanged, 0 refused, 0 failed" ]] ||
    { echo "$2 did not write every image ($1): $closing" >&2; exit 1; }
}
for ((r = 0; r < rounds; ++r)); do
  for fs in disk tmpfs; do
    timed_set "$fs" "$set_" set
    [[ -z $base ]] || timed_set "$fs" "$base" base
    echo "floor-$fs $("$work/measure" "$floor" "$work/list-$fs")" >>"$work/rounds"
    echo "calls-$fs $("$work/measure" "$floor" --calls "$work/list-$fs")" >>"$work/rounds"
  done
done
awk '$5 != 0 { print "a timed run failed: " $0; bad = 1 } END { exit bad }' "$work/rounds" >&2

median() {  # of column $2 of the rounds of $1
  awk -v k="$1" -v c="$2" '$1 == k { print $c }' "$work/rounds" | sort -g |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
us() { awk -v s="$1" -v n="$count" 'BEGIN { printf "%.1f", s / n * 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
row() { printf '%-52s %12s %12s %8s  %s\n' "$@"; }

bench/machine.sh "$cxx"
printf 'fleet: %s images on each file system, %s rounds; medians over the rounds\n' "$count" "$rounds"
row "" velkan-set floor ratio target
for fs in disk tmpfs; do
  c_s=$(median "set-$fs" 2)
  c_f=$(median "floor-$fs" 2)
  w_s=$(median "set-$fs" 3)
  w_f=$(median "floor-$fs" 3)
  row "CPU us/image, -i on ${fstype[$fs]} (${place[$fs]%/fleet})" "$(us "$c_s")" "$(us "$c_f")" "$(ratio "$c_s" "$c_f")" \
    "within 1.25x"
  row "wall us/image, -i on ${fstype[$fs]}" "$(us "$w_s")" "$(us "$w_f")" "$(ratio "$w_s" "$w_f")" ""
done
for fs in disk tmpfs; do
  c_c=$(median "calls-$fs" 2)
  row "CPU us/image, velkan-set's calls alone, ${fstype[$fs]}" "$(us "$c_c")" "$(us "$(median "floor-$fs" 2)")" \
    "$(ratio "$c_c" "$(median "floor-$fs" 2)")" ""
done
if [[ -n $base ]]; then
  printf 'base: %s, in the same rounds\n' "$base"
  for fs in disk tmpfs; do
    c_b=$(median "base-$fs" 2)
    row "CPU us/image, base, -i on ${fstype[$fs]}" "$(us "$c_b")" "$(us "$(median "floor-$fs" 2)")" \
      "$(ratio "$c_b" "$(median "floor-$fs" 2)")" ""
  done
fi
