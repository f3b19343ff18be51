#!/usr/bin/env bash
# Measures velkan-json and velkan-diff over a fleet of images, each run as one
# process reading the list of paths (--files-from), against a floor program
# (bench/fleet_floor.c) that reads the same list, opens, reads and closes
# every image as the decoder does and writes as many bytes per image as
# velkan-json does, decoding nothing. velkan-json and the floor are timed
# with their output going to a file, to a pipe and to /dev/null: what a
# write costs depends on where it goes. Prints when and on what machine it
# ran (bench/machine.sh), then a table of the figures, their ratios and the
# targets; asserts nothing.
#
# Usage: bench/fleet.sh [N]   (default 10000 images)
# VELKAN_BENCH_ROUNDS (default 9) sets the number of alternating timed rounds;
# VELKAN_BENCH_CALLGRIND_IMAGES (default N) the number of images the
# instruction counts run over (fewer make the programs' start-up, which the
# floor hardly has, weigh more). Needs valgrind and a C compiler.
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-10000}
rounds=${VELKAN_BENCH_ROUNDS:-9}
cg_count=${VELKAN_BENCH_CALLGRIND_IMAGES:-$count}
((cg_count <= count)) || cg_count=$count
work=build-bench-fleet

cmake -S . -B "$work" -DCMAKE_BUILD_TYPE=Release -DVELKAN_BUILD_TESTS=OFF >/dev/null
cmake --build "$work" -j8 --target velkan velkan-json velkan-diff velkan_core >/dev/null
[[ -x $work/velkan-json ]] || { echo "velkan-json was not built" >&2; exit 1; }
# The helpers are built with the compilers directly, outside the project's
# build; the generator links the decoder library for its list of settings.
cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$work/CMakeCache.txt")
"$cxx" -std=c++20 -O2 -I. bench/make_fleet.cpp "$work/libvelkan_core.a" -o "$work/make_fleet"
cc -O2 bench/fleet_floor.c -o "$work/fleet_floor"
cc -O2 bench/measure.c -o "$work/measure"

json=$work/velkan-json
diff=$work/velkan-diff
floor=$work/fleet_floor
fleet=$work/fleet
rm -rf "$fleet"
"$work/make_fleet" "$fleet" "$count" 1 >"$work/list"
head -n "$cg_count" "$work/list" >"$work/list-cg"
head -n 1 "$work/list" >"$work/list-one"
one=$(cat "$work/list-one")

# velkan-json's own output gives the floor its per-image lengths (bytes, in
# the C locale), and warms the page cache for everything that follows.
"$json" --files-from "$work/list" >"$work/fleet.jsonl"
LC_ALL=C awk '{ print length($0) + 1 }' "$work/fleet.jsonl" >"$work/lengths"
head -n "$cg_count" "$work/lengths" >"$work/lengths-cg"
lines=$(wc -l <"$work/fleet.jsonl")
((lines == count)) || { echo "velkan-json wrote $lines lines for $count images" >&2; exit 1; }
json_bytes=$(wc -c <"$work/fleet.jsonl")
floor_bytes=$("$floor" "$work/lengths" "$work/list" | wc -c)
((floor_bytes == json_bytes)) || { echo "floor wrote $floor_bytes bytes, velkan-json $json_bytes" >&2; exit 1; }
diff_status=0
"$diff" --files-from "$work/list" >"$work/fleet.diff" || diff_status=$?
((diff_status <= 1)) || { echo "velkan-diff --files-from failed with status $diff_status" >&2; exit 1; }

# Alternating rounds: every round runs each command once, so all of them see
# the same machine load. velkan-json and the floor write to a file, to a pipe
# (read by cat, whose time does not count) and to /dev/null; the rest to
# /dev/null. The file is removed before each run, so that no run pays for
# truncating the last one's.
measure() { "$work/measure" "$@"; }
sink_file=$work/sink.jsonl
sink_pipe=$work/sink.pipe
rm -f "$sink_pipe"
mkfifo "$sink_pipe"
# Runs the command with standard output to the named sink: file, pipe or null.
measure_to() {
  local sink=$1
  shift
  case $sink in
    file) rm -f "$sink_file"; measure -o "$sink_file" "$@" ;;
    pipe)
      cat "$sink_pipe" >/dev/null &
      local reader=$!
      measure -o "$sink_pipe" "$@"
      wait "$reader"
      ;;
    null) measure "$@" ;;
  esac
}
sinks="file pipe null"
: >"$work/rounds"
for ((r = 0; r < rounds; ++r)); do
  for sink in $sinks; do
    echo "json-$sink $(measure_to "$sink" "$json" --files-from "$work/list")" >>"$work/rounds"
    echo "floor-$sink $(measure_to "$sink" "$floor" "$work/lengths" "$work/list")" >>"$work/rounds"
  done
  echo "diff $(measure "$diff" --files-from "$work/list")" >>"$work/rounds"
  echo "json1 $(measure "$json" --files-from "$work/list-one")" >>"$work/rounds"
done
rm -f "$sink_file" "$sink_pipe"
# The median CPU seconds of a command over the rounds, and its largest peak RSS.
median_cpu() {
  awk -v k="$1" '$1 == k { print $2 }' "$work/rounds" | sort -g |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
peak_rss() { awk -v k="$1" '$1 == k && $4 > m { m = $4 } END { print m }' "$work/rounds"; }
awk '$5 > 1 || ($1 != "diff" && $5 != 0) { print "a timed run failed: " $0; bad = 1 } END { exit bad }' \
  "$work/rounds" >&2

instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    awk '/Collected/ { print $NF }'
}
i_json=$(instructions "$json" --files-from "$work/list-cg")
i_floor=$(instructions "$floor" "$work/lengths-cg" "$work/list-cg")
i_json1=$(instructions "$json" "$one")
i_velkan1=$(instructions "$work/velkan" "$one")

c_json=$(median_cpu json-null)
c_diff=$(median_cpu diff)
m_json=$(peak_rss json-file)
m_json1=$(peak_rss json1)

per_image_us() { awk -v s="$1" -v n="$count" 'BEGIN { printf "%.2f", s / n * 1e6 }'; }
per() { awk -v a="$1" -v n="$2" 'BEGIN { printf "%.0f", a / n }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
row() { printf '%-50s %12s %12s %10s  %s\n' "$@"; }

short=$(xargs stat -c %s <"$work/list" | grep -c "^2048$" || true)
bench/machine.sh "$cxx"
printf 'fleet: %s images in %s (%s of 2048 bytes), %s rounds; %s JSON bytes\n' \
  "$count" "$fleet" "$short" "$rounds" "$json_bytes"
row "" measured reference ratio target
declare -A sink_name=([file]="a file" [pipe]="a pipe" [null]="/dev/null")
declare -A sink_target=([file]="within 1.25x" [pipe]="" [null]="")
for sink in $sinks; do
  c_j=$(median_cpu "json-$sink")
  c_f=$(median_cpu "floor-$sink")
  row "CPU us/image to ${sink_name[$sink]}: velkan-json / floor" "$(per_image_us "$c_j")" \
    "$(per_image_us "$c_f")" "$(ratio "$c_j" "$c_f")" "${sink_target[$sink]}"
done
row "instructions/image ($cg_count images): json / floor" "$(per "$i_json" "$cg_count")" \
  "$(per "$i_floor" "$cg_count")" "$(ratio "$i_json" "$i_floor")" ""
row "instructions, one image: velkan-json / velkan" "$i_json1" "$i_velkan1" \
  "$(ratio "$i_json1" "$i_velkan1")" "within 2x"
row "peak RSS KiB: json over $count / over 1" "$m_json" "$m_json1" "+$((m_json - m_json1))" \
  "within +1024 KiB"
# The tally (velkan-diff --files-from, text to /dev/null) against velkan-json
# writing the JSON Lines of the same images; its memory is bounded whatever
# the number of images (run with N = 1000000 for the figure that counts).
row "CPU us/image: velkan-diff tally / velkan-json" "$(per_image_us "$c_diff")" "$(per_image_us "$c_json")" \
  "$(ratio "$c_diff" "$c_json")" "within 1.5x"
m_diff=$(peak_rss diff)
row "peak RSS KiB: velkan-diff tally over $count" "$m_diff" "65536" \
  "$(ratio "$m_diff" 65536)" "under 64 MiB"
printf 'one image: %s; CPU times are medians of user+sys over the rounds\n' "$one"

# ---------------------------------------------------------------------------
# velkan-json --csv and --csv-descriptions over the same fleet, against its
# JSON Lines: CPU time per image to a file and to /dev/null, instructions
# per image and bytes per image. This block is self-contained: it uses only
# $work, $count, $rounds, $cg_count and the built programs.
csv_json=$work/velkan-json
csv_s=0; "$csv_json" --csv --files-from "$work/list" >"$work/fleet.csv" || csv_s=$?
((csv_s == 0)) || { echo "velkan-json --csv failed with status $csv_s" >&2; exit 1; }
csv_rows=$(($(wc -l <"$work/fleet.csv") - 1))
((csv_rows == count)) || { echo "velkan-json --csv wrote $csv_rows rows for $count images" >&2; exit 1; }
csv_bytes=$(wc -c <"$work/fleet.csv")
csv_text_bytes=$("$csv_json" --csv-descriptions --files-from "$work/list" | wc -c)
csv_json_bytes=$(wc -c <"$work/fleet.jsonl")
csv_sink=$work/sink.csv
csv_to_file() { rm -f "$csv_sink"; "$work/measure" -o "$csv_sink" "$@"; }
: >"$work/rounds-csv"
for ((r = 0; r < rounds; ++r)); do
  for csv_form in lines csv csv-descriptions; do
    csv_option=--$csv_form
    [[ $csv_form == lines ]] && csv_option=--lines
    echo "$csv_form-file $(csv_to_file "$csv_json" "$csv_option" --files-from "$work/list")" >>"$work/rounds-csv"
    echo "$csv_form-null $("$work/measure" "$csv_json" "$csv_option" --files-from "$work/list")" >>"$work/rounds-csv"
  done
done
rm -f "$csv_sink"
awk '$5 != 0 { print "a timed run failed: " $0; bad = 1 } END { exit bad }' "$work/rounds-csv" >&2
csv_median() {
  awk -v k="$1" '$1 == k { print $2 }' "$work/rounds-csv" | sort -g |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
csv_instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null | awk '/Collected/ { print $NF }'
}
csv_us() { awk -v s="$1" -v n="$count" 'BEGIN { printf "%.2f", s / n * 1e6 }'; }
csv_ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
csv_per() { awk -v a="$1" -v n="$2" 'BEGIN { printf "%.0f", a / n }'; }
csv_row() { printf '%-50s %12s %12s %10s  %s\n' "$@"; }
csv_i_lines=$(csv_instructions "$csv_json" --files-from "$work/list-cg")
csv_i_csv=$(csv_instructions "$csv_json" --csv --files-from "$work/list-cg")
csv_i_text=$(csv_instructions "$csv_json" --csv-descriptions --files-from "$work/list-cg")

printf '\nvelkan-json --csv and --csv-descriptions against its JSON Lines\n'
csv_row "" measured reference ratio target
for csv_sinkname in file null; do
  csv_where="a file"
  [[ $csv_sinkname == null ]] && csv_where=/dev/null
  csv_l=$(csv_median "lines-$csv_sinkname")
  for csv_form in csv csv-descriptions; do
    csv_c=$(csv_median "$csv_form-$csv_sinkname")
    csv_name=--csv
    [[ $csv_form == csv-descriptions ]] && csv_name=descriptions
    csv_row "CPU us/image to $csv_where: $csv_name / lines" "$(csv_us "$csv_c")" "$(csv_us "$csv_l")" \
      "$(csv_ratio "$csv_c" "$csv_l")" "within 1.5x"
  done
done
csv_row "instructions/image ($cg_count): --csv / lines" "$(csv_per "$csv_i_csv" "$cg_count")" \
  "$(csv_per "$csv_i_lines" "$cg_count")" "$(csv_ratio "$csv_i_csv" "$csv_i_lines")" ""
csv_row "instructions/image: descriptions / lines" "$(csv_per "$csv_i_text" "$cg_count")" \
  "$(csv_per "$csv_i_lines" "$cg_count")" "$(csv_ratio "$csv_i_text" "$csv_i_lines")" ""
csv_row "bytes/image: --csv / lines" "$(csv_per "$csv_bytes" "$count")" "$(csv_per "$csv_json_bytes" "$count")" \
  "$(csv_ratio "$csv_bytes" "$csv_json_bytes")" ""
csv_row "bytes/image: descriptions / lines" "$(csv_per "$csv_text_bytes" "$count")" \
  "$(csv_per "$csv_json_bytes" "$count")" "$(csv_ratio "$csv_text_bytes" "$csv_json_bytes")" ""

# ---------------------------------------------------------------------------
# velkan-diff --reference and velkan-check over the same fleet, against
# velkan-json: CPU time and instructions per image, and peak resident memory
# over the whole fleet against one image (both stream the list: memory stays
# flat). The reference is the fleet's first image, so nearly every image
# differs from it and is written in full; a second list names the reference
# itself N times, so that every image equals it and nothing is written.
# velkan-check reads the same list (--files-from) over the whole fleet; its
# closing count goes to standard error, which is not kept. This block is
# self-contained: it uses only $work, $count, $rounds, $cg_count and the
# built programs.
cmake --build "$work" -j8 --target velkan-check >/dev/null
dc_ref=$(head -n 1 "$work/list")
awk -v p="$dc_ref" '{ print p }' "$work/list" >"$work/list-same"
head -n "$cg_count" "$work/list-same" >"$work/list-same-cg"

dc_status_ok() { (($1 <= 1)) || { echo "$2 failed with status $1" >&2; exit 1; }; }
dc_s=0; "$work/velkan-diff" --reference "$dc_ref" --files-from "$work/list" >/dev/null || dc_s=$?
dc_status_ok "$dc_s" "velkan-diff --reference"
dc_s=0; "$work/velkan-check" --files-from "$work/list" >/dev/null 2>&1 || dc_s=$?
dc_status_ok "$dc_s" "velkan-check --files-from"

: >"$work/rounds-dc"
for ((r = 0; r < rounds; ++r)); do
  echo "json $("$work/measure" "$work/velkan-json" --files-from "$work/list")" >>"$work/rounds-dc"
  echo "ref $("$work/measure" "$work/velkan-diff" --reference "$dc_ref" --files-from "$work/list")" >>"$work/rounds-dc"
  echo "same $("$work/measure" "$work/velkan-diff" --reference "$dc_ref" --files-from "$work/list-same")" >>"$work/rounds-dc"
  echo "ref1 $("$work/measure" "$work/velkan-diff" --reference "$dc_ref" "$dc_ref")" >>"$work/rounds-dc"
  echo "check $("$work/measure" "$work/velkan-check" --files-from "$work/list" 2>/dev/null)" >>"$work/rounds-dc"
  echo "check1 $("$work/measure" "$work/velkan-check" --files-from "$work/list-one" 2>/dev/null)" >>"$work/rounds-dc"
done
awk '$5 > 1 { print "a timed run failed: " $0; bad = 1 } END { exit bad }' "$work/rounds-dc" >&2

dc_median() {
  awk -v k="$1" '$1 == k { print $2 }' "$work/rounds-dc" | sort -g |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
dc_peak() { awk -v k="$1" '$1 == k && $4 > m { m = $4 } END { print m }' "$work/rounds-dc"; }
# velkan-diff and velkan-check exit 1 when they find anything: no failure.
# (velkan-check's count goes to standard error with valgrind's summary.)
dc_instructions() {
  { valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null || (($? <= 1)); } |
    awk '/Collected/ { print $NF }'
}
dc_us() { awk -v s="$1" -v n="$2" 'BEGIN { printf "%.2f", s / n * 1e6 }'; }
dc_per() { awk -v a="$1" -v n="$2" 'BEGIN { printf "%.0f", a / n }'; }
dc_ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
dc_row() { printf '%-50s %12s %12s %10s  %s\n' "$@"; }

dc_i_json=$(dc_instructions "$work/velkan-json" --files-from "$work/list-cg")
dc_i_ref=$(dc_instructions "$work/velkan-diff" --reference "$dc_ref" --files-from "$work/list-cg")
dc_i_same=$(dc_instructions "$work/velkan-diff" --reference "$dc_ref" --files-from "$work/list-same-cg")
dc_i_check=$(dc_instructions "$work/velkan-check" --files-from "$work/list-cg")

dc_c_json=$(dc_median json)
dc_c_ref=$(dc_median ref)
dc_c_same=$(dc_median same)
dc_c_check=$(dc_median check)

printf '\nvelkan-diff --reference %s and velkan-check --files-from (%s images), against velkan-json\n' \
  "$dc_ref" "$count"
dc_row "" measured reference ratio target
dc_row "CPU us/image: diff --reference / velkan-json" "$(dc_us "$dc_c_ref" "$count")" \
  "$(dc_us "$dc_c_json" "$count")" "$(dc_ratio "$dc_c_ref" "$dc_c_json")" "within 2x"
dc_row "instructions/image ($cg_count): --reference / json" "$(dc_per "$dc_i_ref" "$cg_count")" \
  "$(dc_per "$dc_i_json" "$cg_count")" "$(dc_ratio "$dc_i_ref" "$dc_i_json")" "within 3x"
dc_row "CPU us/image: --reference, all equal / json" "$(dc_us "$dc_c_same" "$count")" \
  "$(dc_us "$dc_c_json" "$count")" "$(dc_ratio "$dc_c_same" "$dc_c_json")" "within 2x"
dc_row "instructions/image: --reference, all equal / json" "$(dc_per "$dc_i_same" "$cg_count")" \
  "$(dc_per "$dc_i_json" "$cg_count")" "$(dc_ratio "$dc_i_same" "$dc_i_json")" "within 3x"
dc_row "peak RSS KiB: --reference over $count / over 1" "$(dc_peak ref)" "$(dc_peak ref1)" \
  "+$(($(dc_peak ref) - $(dc_peak ref1)))" "within +1024 KiB"
dc_row "CPU us/image: velkan-check / velkan-json" "$(dc_us "$dc_c_check" "$count")" \
  "$(dc_us "$dc_c_json" "$count")" "$(dc_ratio "$dc_c_check" "$dc_c_json")" "within 2x"
dc_row "instructions/image ($cg_count): check / json" "$(dc_per "$dc_i_check" "$cg_count")" \
  "$(dc_per "$dc_i_json" "$cg_count")" "$(dc_ratio "$dc_i_check" "$dc_i_json")" "within 3x"
dc_row "peak RSS KiB: check over $count / over 1" "$(dc_peak check)" "$(dc_peak check1)" \
  "+$(($(dc_peak check) - $(dc_peak check1)))" "within +1024 KiB"
