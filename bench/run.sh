#!/usr/bin/env bash
# Measures a whole velkan run against the floor: a program that reads the
# same image and writes the same report bytes without decoding anything.
# Prints when and on what machine it ran (bench/machine.sh), instructions
# per run (callgrind), mean wall time over many alternating runs, peak
# resident memory, and the velkan / floor ratios.
# Asserts nothing. Usage: bench/run.sh [RUNS]   (default 2000)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-2000}
work=build-bench
mkdir -p "$work"

cmake -S . -B "$work" -DCMAKE_BUILD_TYPE=Release -DVELKAN_BUILD_TESTS=OFF >/dev/null
cmake --build "$work" -j --target velkan velkan_make_sample >/dev/null

# The costliest image: layout 1 (the most setting lines) with all thirty
# SMART entries defined.
image=$work/costly.bin
"$work/velkan_make_sample" "$image"
printf '\x11%.0s' $(seq 120) | dd of="$image" bs=1 seek=1796 conv=notrunc status=none

"$work/velkan" "$image" >"$work/report.txt"
{
  echo 'static const unsigned char velkan_report[] = {'
  od -An -v -tx1 "$work/report.txt" | sed 's/ \([0-9a-f][0-9a-f]\)/0x\1,/g'
  echo '};'
} >"$work/report.h"
cc -O2 -I"$work" bench/floor.c -o "$work/floor"
cc -O2 bench/runner.c -o "$work/runner"
"$work/floor" "$image" | cmp -s - "$work/report.txt" || { echo "floor output differs" >&2; exit 1; }

instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    awk '/Collected/ { print $NF }'
}
iv=$(instructions "$work/velkan" "$image")
if=$(instructions "$work/floor" "$image")
read -r tv mv tf mf < <("$work/runner" "$runs" "$work/velkan" "$image" "$work/floor" "$image")

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
bench/machine.sh cc
printf 'image: %s (%s report bytes), %s runs each\n' "$image" "$(wc -c <"$work/report.txt")" "$runs"
printf '%-14s %14s %14s %8s\n' "" velkan floor ratio
printf '%-14s %14s %14s %8s\n' instructions "$iv" "$if" "$(ratio "$iv" "$if")"
printf '%-14s %14s %14s %8s\n' "wall time us" "$tv" "$tf" "$(ratio "$tv" "$tf")"
printf '%-14s %14s %14s %8s\n' "peak RSS KiB" "$mv" "$mf" "$(ratio "$mv" "$mf")"
