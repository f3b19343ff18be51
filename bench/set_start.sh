#!/usr/bin/env bash
# Measures one `velkan-set -o OUT IMAGE key=value` run, the cost of a write
# of one image, against `dd conv=fsync` writing the same bytes to the same
# directory: the CPU time (user plus system, from the kernel's accounting of
# each process) of the median of RUNS runs each, run alternately so that
# both see the same machine; the instructions of one run (callgrind), how
# many of them the dynamic loader spends before main, and how many times the
# run calls operator new and operator delete (callgrind's call counts).
# Prints when and on what machine it ran (bench/machine.sh). Asserts nothing.
#
# Usage: bench/set_start.sh [RUNS] [DIR]   (default 200 runs, in build-bench-set)
# DIR is where the images are written: its file system decides what fsync
# costs (ext4 and tmpfs differ tenfold). VELKAN_BENCH_SET names another
# velkan-set to measure instead of the one built here, to compare two builds;
# VELKAN_BENCH_BASE names one more (an earlier build) whose CPU time is
# measured in the same runs, alternating with the others.
# Needs a C compiler, valgrind and awk.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-200}
work=build-bench-set
mkdir -p "$work"
dir=${2:-$work}

cmake -S . -B "$work" -DCMAKE_BUILD_TYPE=Release -DVELKAN_BUILD_TESTS=OFF -DVELKAN_WEB=OFF >/dev/null
cmake --build "$work" -j4 --target velkan-set velkan_make_sample >/dev/null
set_program=${VELKAN_BENCH_SET:-$work/velkan-set}
base=${VELKAN_BENCH_BASE:-}
cc -O2 bench/measure.c -o "$work/measure"

image=$work/set-in.bin
"$work/velkan_make_sample" "$image"
out=$dir/set-out.bin
dd_out=$dir/dd-out.bin
assignment='auto_ps1=750 ms'
"$set_program" -q -o "$out" "$image" "$assignment"

# The median of the first column (CPU seconds) of measure's lines.
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
: >"$work/set.cpu"
: >"$work/dd.cpu"
: >"$work/base.cpu"
for ((i = 0; i < runs; i++)); do
  rm -f "$out" "$dd_out"
  if [[ -n $base ]]; then
    "$work/measure" "$base" -q -o "$out" "$image" "$assignment" >>"$work/base.cpu"
    rm -f "$out"
  fi
  "$work/measure" "$set_program" -q -o "$out" "$image" "$assignment" >>"$work/set.cpu"
  # dd writes the bytes velkan-set wrote, as one block, and syncs them.
  "$work/measure" -i "$out" dd of="$dd_out" bs=4096 conv=fsync status=none >>"$work/dd.cpu"
done
cmp -s "$out" "$dd_out" || { echo "dd wrote otherwise than velkan-set" >&2; exit 1; }
cpu_set=$(median <"$work/set.cpu")
cpu_dd=$(median <"$work/dd.cpu")

# One run under callgrind: its instructions, those before main (the dynamic
# loader and the C library's start), and the calls of operator new and
# delete, counted where the program calls them. Function names are compressed in the output ("cfn=(N) name" the
# first time, "cfn=(N)" after), so ids are mapped to names as they come.
profile=$work/set.callgrind
rm -f "$out"
valgrind --tool=callgrind --callgrind-out-file="$profile" "$set_program" -q -o "$out" "$image" "$assignment" \
  2>/dev/null
read -r instructions news deletes < <(awk '
  /^summary:/ { total = $2 }
  /^c?fn=\(/ {
    id = $1; sub(/^c?fn=/, "", id); sub(/\).*/, ")", id)
    name = $0; sub(/^[^)]*\) ?/, "", name)
    if (name != "") names[id] = name
    if ($0 ~ /^cfn=/) callee = names[id]
    else caller = names[id]
  }
  # A call of one form of the operator from another (sized delete calls
  # plain delete) is the same call.
  /^calls=/ && caller !~ /^operator (new|delete)/ {
    n = $1; sub(/^calls=/, "", n)
    if (callee ~ /^operator new(\[\])?\(/) news += n
    if (callee ~ /^operator delete(\[\])?\(/) deletes += n
  }
  END { print total, news + 0, deletes + 0 }' "$profile")
main_instructions=$(callgrind_annotate --inclusive=yes "$profile" 2>/dev/null |
  awk '/\?\?\?:main \[/ { gsub(/,/, "", $1); print $1; exit }')

bench/machine.sh cc
printf 'velkan-set: %s\nwritten to %s (%s), %s runs each\n' "$set_program" "$dir" \
  "$(stat -f -c %T "$dir")" "$runs"
printf '%-26s %12s\n' "instructions" "$instructions"
printf '%-26s %12s\n' "  in main" "${main_instructions:-?}"
printf '%-26s %12s\n' "  outside main (loader)" "$((instructions - ${main_instructions:-0}))"
printf '%-26s %12s\n' "operator new calls" "$news"
printf '%-26s %12s\n' "operator delete calls" "$deletes"
printf '%-26s %12s %12s %8s\n' "" velkan-set "dd fsync" ratio
awk -v s="$cpu_set" -v d="$cpu_dd" \
  'BEGIN { printf "%-26s %12.1f %12.1f %8.2f\n", "CPU us (median)", s * 1e6, d * 1e6, s / d }'
if [[ -n $base ]]; then
  printf 'base: %s, in the same runs\n' "$base"
  awk -v s="$(median <"$work/base.cpu")" -v d="$cpu_dd" \
    'BEGIN { printf "%-26s %12.1f %12.1f %8.2f\n", "CPU us (median), base", s * 1e6, d * 1e6, s / d }'
fi
