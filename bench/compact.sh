#!/usr/bin/env bash
# Measures velkan-json's compact document against its full document over a
# fleet of images (bench/make_fleet.cpp), side by side in one run: the bytes
# of one 3584-byte image's document (the sample's, and the fleet's largest
# and mean), and what a consumer pays for each form: `jq -c .bytes_read`
# over the fleet's JSON Lines, and Python's json.loads of every line,
# against velkan-json's own time to write them. CPU times (user + system,
# bench/measure.c) are medians over alternating rounds, so that all the
# commands see the same machine load. Prints when and on what machine it ran
# (bench/machine.sh), then a table of the figures, their ratios and the
# targets, and then where jq's time over the compact lines goes: the same
# lines made over (by Python) without one part or another, each read by jq
# in the same rounds. Asserts nothing.
#
# Usage: bench/compact.sh [N]   (default 10000 images)
# VELKAN_BENCH_ROUNDS (default 5) sets the number of rounds. Needs jq, a
# C compiler and python3.
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-10000}
rounds=${VELKAN_BENCH_ROUNDS:-5}
work=build-bench-compact

cmake -S . -B "$work" -DCMAKE_BUILD_TYPE=Release -DVELKAN_BUILD_TESTS=OFF >/dev/null
cmake --build "$work" -j4 --target velkan-json velkan_core >/dev/null
[[ -x $work/velkan-json ]] || { echo "velkan-json was not built" >&2; exit 1; }
cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$work/CMakeCache.txt")
"$cxx" -std=c++20 -O2 -I. bench/make_fleet.cpp "$work/libvelkan_core.a" -o "$work/make_fleet"
cc -O2 bench/measure.c -o "$work/measure"

json=$work/velkan-json
fleet=$work/fleet
rm -rf "$fleet"
"$work/make_fleet" "$fleet" "$count" 1 >"$work/list"

# Both forms of the fleet, which also warms the page cache; every image is
# in both, one line each.
"$json" --files-from "$work/list" >"$work/full.jsonl"
"$json" --compact --files-from "$work/list" >"$work/compact.jsonl"
for form in full compact; do
  n=$(wc -l <"$work/$form.jsonl")
  ((n == count)) || { echo "velkan-json wrote $n $form lines for $count images" >&2; exit 1; }
done
python_loads='import json, sys
for line in open(sys.argv[1], "rb"): json.loads(line)'

# The compact lines made over, for what each part costs jq: without
# format_version (the one member that is the same in every line); with
# every key of the settings replaced by one of two or three characters (the
# same members, a third of the bytes); with the settings as an array of
# their values (no members); without the settings; bytes_read alone.
python_forms='import json, sys
docs = [json.loads(line) for line in open(sys.argv[1], "rb")]
def write(form, change):
    with open(sys.argv[2] + "/form-" + form + ".jsonl", "w") as out:
        for d in docs:
            d = dict(d)
            change(d)
            out.write(json.dumps(d, separators=(",", ":")) + "\n")
def no_version(d): del d["format_version"]
def short_keys(d): d["settings"] = {"k%d" % i: v for i, v in enumerate(d["settings"].values())}
def array(d): d["settings"] = list(d["settings"].values())
def no_settings(d): del d["settings"]
def bytes_only(d):
    b = d["bytes_read"]
    d.clear()
    d["bytes_read"] = b
def same(d): pass
write("same", same)
write("no-version", no_version)
write("short-keys", short_keys)
write("array", array)
write("no-settings", no_settings)
write("bytes-only", bytes_only)'
python3 -c "$python_forms" "$work/compact.jsonl" "$work"
cmp -s "$work/form-same.jsonl" "$work/compact.jsonl" ||
  { echo "the lines made over by Python are not those velkan-json wrote" >&2; exit 1; }
rm "$work/form-same.jsonl"
forms="no-version short-keys array no-settings bytes-only"

measure() { "$work/measure" "$@"; }
: >"$work/rounds"
for ((r = 0; r < rounds; ++r)); do
  for form in full compact; do
    option=()
    [[ $form == compact ]] && option=(--compact)
    rm -f "$work/sink.jsonl"
    echo "write-$form $(measure -o "$work/sink.jsonl" "$json" "${option[@]}" --files-from "$work/list")" >>"$work/rounds"
    echo "jq-$form $(measure jq -c .bytes_read "$work/$form.jsonl")" >>"$work/rounds"
    echo "python-$form $(measure python3 -c "$python_loads" "$work/$form.jsonl")" >>"$work/rounds"
  done
  for form in $forms; do
    echo "jq-form-$form $(measure jq -c .bytes_read "$work/form-$form.jsonl")" >>"$work/rounds"
  done
done
rm -f "$work/sink.jsonl"
awk '$5 != 0 { print "a timed run failed: " $0; bad = 1 } END { exit bad }' "$work/rounds" >&2
median_cpu() {
  awk -v k="$1" '$1 == k { print $2 }' "$work/rounds" | sort -g |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
ms() { awk -v s="$1" 'BEGIN { printf "%.0f", s * 1000 }'; }
row() { printf '%-58s %12s %12s %10s  %s\n' "$@"; }

sample=examples/sample_cdu.bin
full_sample=$("$json" --lines "$sample" | wc -c)
compact_sample=$("$json" --compact --lines "$sample" | wc -c)
# The fleet's 3584-byte images: the largest and the mean line of each form.
sizes() {
  paste -d' ' <(xargs stat -c %s <"$work/list") <(LC_ALL=C awk '{ print length($0) + 1 }' "$1") |
    awk '$1 == 3584 { n++; s += $2; if ($2 > m) m = $2 } END { printf "%d %.0f\n", m, s / n }'
}
read -r full_max full_mean < <(sizes "$work/full.jsonl")
read -r compact_max compact_mean < <(sizes "$work/compact.jsonl")
catalogue=$("$json" --catalogue --lines | wc -c)

bench/machine.sh "$cxx"
printf 'fleet: %s images in %s, %s rounds; %s bytes of full JSON Lines, %s compact; the catalogue %s bytes\n' \
  "$count" "$fleet" "$rounds" "$(wc -c <"$work/full.jsonl")" "$(wc -c <"$work/compact.jsonl")" "$catalogue"
row "" compact full ratio target
row "bytes of the sample's document (3584 bytes, layout 1)" "$compact_sample" "$full_sample" \
  "$(ratio "$compact_sample" "$full_sample")" "compact at most 4096"
row "bytes of the largest document of a 3584-byte image" "$compact_max" "$full_max" \
  "$(ratio "$compact_max" "$full_max")" "compact at most 4096"
row "bytes of a 3584-byte image's document, mean" "$compact_mean" "$full_mean" \
  "$(ratio "$compact_mean" "$full_mean")" ""
for form in compact full; do
  w=$(median_cpu "write-$form")
  j=$(median_cpu "jq-$form")
  p=$(median_cpu "python-$form")
  row "CPU ms, $form: jq -c .bytes_read / velkan-json writing" "$(ms "$j")" "$(ms "$w")" "$(ratio "$j" "$w")" \
    "$([[ $form == compact ]] && echo "within 4x")"
  row "CPU ms, $form: python json.loads / velkan-json writing" "$(ms "$p")" "$(ms "$w")" "$(ratio "$p" "$w")" ""
done
printf 'CPU times are medians of user+sys over the rounds; velkan-json writes to a file\n'

# Where jq's time over the compact lines goes: each form's bytes and jq's
# CPU time, against the compact lines as velkan-json writes them.
printf '\nwhere jq -c .bytes_read spends its time over the compact lines\n'
row "" "CPU ms" bytes "of compact" ""
j_compact=$(median_cpu jq-compact)
row "the compact lines as written" "$(ms "$j_compact")" "$(wc -c <"$work/compact.jsonl")" "1.00" ""
declare -A form_name=([no-version]="without format_version"
  [short-keys]="the settings' keys as k0, k1, ... (same members)"
  [array]="the settings as an array of their values"
  [no-settings]="without the settings" [bytes-only]="bytes_read alone")
for form in $forms; do
  j=$(median_cpu "jq-form-$form")
  row "${form_name[$form]}" "$(ms "$j")" "$(wc -c <"$work/form-$form.jsonl")" "$(ratio "$j" "$j_compact")" ""
done
