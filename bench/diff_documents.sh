#!/usr/bin/env bash
# Measures velkan-diff --documents over the compact documents of a fleet of
# images (bench/make_fleet.cpp) against velkan-diff --files-from over the
# images themselves, side by side in one run: the tally as text and as JSON,
# and each image against a reference. Both forms must write the same output
# (checked first, as the run stops otherwise); the full documents are
# measured too, for scale. CPU times (user + system, bench/measure.c) are
# medians over alternating rounds, so that all the commands see the same
# machine load. Prints when and on what machine it ran (bench/machine.sh),
# then a table of the CPU microseconds per image, their ratios and the
# target; asserts nothing.
#
# Usage: bench/diff_documents.sh [N]   (default 10000 images)
# VELKAN_BENCH_ROUNDS (default 5) sets the number of rounds. Needs a C
# compiler.
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-10000}
rounds=${VELKAN_BENCH_ROUNDS:-5}
work=build-bench-diff-documents

cmake -S . -B "$work" -DCMAKE_BUILD_TYPE=Release -DVELKAN_BUILD_TESTS=OFF >/dev/null
cmake --build "$work" -j4 --target velkan-json velkan-diff velkan_core >/dev/null
[[ -x $work/velkan-json && -x $work/velkan-diff ]] || { echo "velkan-json or velkan-diff was not built" >&2; exit 1; }
cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$work/CMakeCache.txt")
"$cxx" -std=c++20 -O2 -I. bench/make_fleet.cpp "$work/libvelkan_core.a" -o "$work/make_fleet"
cc -O2 bench/measure.c -o "$work/measure"

diff=$work/velkan-diff
fleet=$work/fleet
rm -rf "$fleet"
"$work/make_fleet" "$fleet" "$count" 1 >"$work/list"
reference=$(head -n 1 "$work/list")
"$work/velkan-json" --compact --files-from "$work/list" >"$work/compact.jsonl"
"$work/velkan-json" --files-from "$work/list" >"$work/full.jsonl"

# The forms measured, each as its arguments after velkan-diff's options.
declare -A over=([images]="--files-from $work/list" [compact]="--documents $work/compact.jsonl"
                 [full]="--documents $work/full.jsonl")
declare -A mode=([tally]="" [json]="--json" [reference]="--reference $reference")
declare -A label=([tally]="velkan-diff, the tally as text" [json]="velkan-diff --json, the tally"
                  [reference]="velkan-diff --reference REF")

# The documents write what the images do (which also warms the page cache);
# a full document holds no reserved bits, so its tally is not the same.
for m in tally json reference; do
  # shellcheck disable=SC2086
  "$diff" ${mode[$m]} ${over[images]} >"$work/images.out" || true
  # shellcheck disable=SC2086
  "$diff" ${mode[$m]} ${over[compact]} >"$work/compact.out" || true
  cmp -s "$work/images.out" "$work/compact.out" ||
    { echo "velkan-diff $m: the compact documents do not write what the images do" >&2; exit 1; }
done
rm -f "$work/images.out" "$work/compact.out"

: >"$work/rounds"
for ((r = 0; r < rounds; ++r)); do
  for m in tally json reference; do
    for form in images compact full; do
      # shellcheck disable=SC2086
      echo "$m-$form $("$work/measure" "$diff" ${mode[$m]} ${over[$form]})" >>"$work/rounds"
    done
  done
done
# velkan-diff exits 1 when the images differ, as they do here.
awk '$5 != 1 { print "a timed run failed: " $0; bad = 1 } END { exit bad }' "$work/rounds" >&2
median_cpu() {
  awk -v k="$1" '$1 == k { print $2 }' "$work/rounds" | sort -g |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
per_image() { awk -v s="$1" -v n="$count" 'BEGIN { printf "%.2f", s * 1e6 / n }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
row() { printf '%-44s %12s %12s %12s %10s %10s  %s\n' "$@"; }

bench/machine.sh "$cxx"
printf 'fleet: %s images in %s, %s rounds; %s bytes of compact JSON Lines, %s of full\n' \
  "$count" "$fleet" "$rounds" "$(wc -c <"$work/compact.jsonl")" "$(wc -c <"$work/full.jsonl")"
row "CPU us per image" images compact full "compact/" "full/" target
for m in tally json reference; do
  i=$(median_cpu "$m-images")
  c=$(median_cpu "$m-compact")
  f=$(median_cpu "$m-full")
  row "${label[$m]}" "$(per_image "$i")" "$(per_image "$c")" \
    "$(per_image "$f")" "$(ratio "$c" "$i")" "$(ratio "$f" "$i")" "compact within 1.5x"
done
printf 'CPU times are medians of user+sys over the rounds; the output goes to /dev/null\n'
