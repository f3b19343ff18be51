#!/usr/bin/env bash
# Measures velkan-fleet without --hosts against the one velkan-json it runs,
# side by side in one run: `velkan-fleet --files-from LIST` and
# `velkan-json --lines --files-from LIST` over the same fleet of images
# (bench/make_fleet.cpp), both writing to a file, to a pipe (read by cat,
# whose time does not count) and to /dev/null: a file of some 2 GB costs
# more in the kernel, and varies more from run to run with the page cache,
# than either program's own work. The wall and CPU times
# (user + system of the process and every child it waited for, through
# bench/measure.c) are medians over alternating rounds, so that both see the
# same machine load; the peak RSS is the largest of any one process. Checks
# that both wrote the same bytes. Prints when and on what machine it ran
# (bench/machine.sh), then a table of the figures, their ratios and the
# target; asserts nothing.
#
# Usage: bench/fleet_local.sh [N]   (default 100000 images)
# VELKAN_BENCH_ROUNDS (default 7) sets the number of rounds. Needs a C
# compiler.
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-100000}
rounds=${VELKAN_BENCH_ROUNDS:-7}
work=build-bench-fleet-local

cmake -S . -B "$work" -DCMAKE_BUILD_TYPE=Release -DVELKAN_BUILD_TESTS=OFF -DVELKAN_WEB=OFF >/dev/null
cmake --build "$work" -j4 --target velkan-json velkan-fleet-blocks velkan_core >/dev/null
[[ -x $work/velkan-json && -x $work/velkan-fleet ]] || { echo "velkan-fleet was not built" >&2; exit 1; }
cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$work/CMakeCache.txt")
"$cxx" -std=c++20 -O2 -I. bench/make_fleet.cpp "$work/libvelkan_core.a" -o "$work/make_fleet"
cc -O2 bench/measure.c -o "$work/measure"

json=$work/velkan-json
fleet_program=$work/velkan-fleet
fleet=$work/fleet
rm -rf "$fleet"
"$work/make_fleet" "$fleet" "$count" 1 >"$work/list"
head -n 1 "$work/list" >"$work/list-one"

# Both outputs once, which also warms the page cache: the same lines, in the
# same order.
"$json" --lines --files-from "$work/list" >"$work/json.jsonl"
"$fleet_program" --files-from "$work/list" >"$work/fleet.jsonl"
cmp -s "$work/json.jsonl" "$work/fleet.jsonl" ||
  { echo "velkan-fleet and velkan-json wrote different documents" >&2; exit 1; }
lines=$(wc -l <"$work/json.jsonl")
((lines == count)) || { echo "velkan-json wrote $lines lines for $count images" >&2; exit 1; }
json_bytes=$(wc -c <"$work/json.jsonl")
rm -f "$work/json.jsonl" "$work/fleet.jsonl"

# Runs the command with standard output to the named sink: a file (removed
# beforehand, so that no run pays for truncating the last one's), a pipe or
# /dev/null.
sink_file=$work/sink.jsonl
sink_pipe=$work/sink.pipe
rm -f "$sink_pipe"
mkfifo "$sink_pipe"
measure_to() {
  local sink=$1
  shift
  case $sink in
    file) rm -f "$sink_file"; "$work/measure" -o "$sink_file" "$@" ;;
    pipe)
      cat "$sink_pipe" >/dev/null &
      local reader=$!
      "$work/measure" -o "$sink_pipe" "$@"
      wait "$reader"
      ;;
    null) "$work/measure" "$@" ;;
  esac
}
: >"$work/rounds"
for ((r = 0; r < rounds; ++r)); do
  for sink in file pipe null; do
    echo "json-$sink $(measure_to "$sink" "$json" --lines --files-from "$work/list")" >>"$work/rounds"
    echo "fleet-$sink $(measure_to "$sink" "$fleet_program" --files-from "$work/list")" >>"$work/rounds"
  done
  echo "json-one $("$work/measure" "$json" --lines --files-from "$work/list-one")" >>"$work/rounds"
  echo "fleet-one $("$work/measure" "$fleet_program" --files-from "$work/list-one")" >>"$work/rounds"
done
rm -f "$sink_file" "$sink_pipe"
awk '$5 != 0 { print "a timed run failed: " $0; bad = 1 } END { exit bad }' "$work/rounds" >&2

# The median of column COLUMN of the rounds of K, and the largest peak RSS.
median() {
  awk -v k="$1" -v c="$2" '$1 == k { print $c }' "$work/rounds" | sort -g |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
peak_rss() { awk -v k="$1" '$1 == k && $4 > m { m = $4 } END { print m }' "$work/rounds"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
ms() { awk -v s="$1" 'BEGIN { printf (s < 0.1 ? "%.1f" : "%.0f"), s * 1000 }'; }
row() { printf '%-58s %12s %12s %10s  %s\n' "$@"; }

bench/machine.sh "$cxx"
printf 'fleet: %s images in %s, %s rounds; %s bytes of JSON Lines\n' \
  "$count" "$fleet" "$rounds" "$json_bytes"
row "" velkan-fleet velkan-json ratio target
declare -A sink_name=([file]="a file" [pipe]="a pipe" [null]="/dev/null" [one]="/dev/null, one image")
for sink in file pipe null one; do
  w_fleet=$(median "fleet-$sink" 3)
  w_json=$(median "json-$sink" 3)
  c_fleet=$(median "fleet-$sink" 2)
  c_json=$(median "json-$sink" 2)
  row "wall ms to ${sink_name[$sink]}" "$(ms "$w_fleet")" "$(ms "$w_json")" "$(ratio "$w_fleet" "$w_json")" \
    "$([[ $sink != one ]] && echo "within 1.1x")"
  row "CPU ms to ${sink_name[$sink]} (user+sys, with children)" "$(ms "$c_fleet")" "$(ms "$c_json")" \
    "$(ratio "$c_fleet" "$c_json")" "$([[ $sink != one ]] && echo "within 1.1x")"
done
row "peak RSS KiB of one process" "$(peak_rss fleet-null)" "$(peak_rss json-null)" "" ""
printf 'times are medians over the rounds; velkan-fleet runs without --hosts\n'
