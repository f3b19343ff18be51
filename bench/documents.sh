#!/usr/bin/env bash
# Measures velkan-set --from-json on large documents: one setting repeated
# 16,000 to 127,000 times (the last as much as the largest document, 4 MiB,
# holds, also under a path of over 200 characters), a document of two
# million numbers in a member velkan-set does not read, and documents of
# 4 MiB every element of which is refused with a message (an unknown key,
# under the long path; a SMART entry that is not one; a setting out of
# range; a setting that conflicts with the one before it). Each runs as a
# dry run on the sample image, and prints the CPU
# and wall time of the median of ROUNDS runs, the peak resident memory, and
# what that is above the program's own (its peak with a document of one
# member) over the document's size. Asserts nothing.
#
# Usage: bench/documents.sh [ROUNDS]   (default 5)
# VELKAN_BENCH_SET names another velkan-set to measure instead of the one
# built here, to compare two builds. Needs a C compiler and awk.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}
work=build-bench-documents
mkdir -p "$work"

if [[ -n ${VELKAN_BENCH_SET:-} ]]; then
  set_program=$VELKAN_BENCH_SET
else
  cmake -S . -B "$work" -DCMAKE_BUILD_TYPE=Release -DVELKAN_BUILD_TESTS=OFF >/dev/null
  cmake --build "$work" -j4 --target velkan-set >/dev/null
  set_program=$work/velkan-set
fi
cc -O2 bench/measure.c -o "$work/measure"

# {"format_version":1,"sections":[{"settings":[S,S,...]}]}, S one setting.
repeated() {
  awk -v n="$1" 'BEGIN {
    s = "{\"key\":\"led_blink_rate\",\"raw\":0}"
    printf "{\"format_version\":1,\"sections\":[{\"settings\":[%s", s
    for (i = 1; i < n; i++) printf ",%s", s
    printf "]}]}"
  }' >"$2"
}
repeated 16000 "$work/repeat-16k.json"
repeated 32000 "$work/repeat-32k.json"
repeated 64000 "$work/repeat-64k.json"
repeated 127000 "$work/repeat-127k.json"
# The same document under a path of over 200 characters, which every setting
# read from it names.
long_dir=$work/$(printf 'd%.0s' {1..190})
mkdir -p "$long_dir"
cp "$work/repeat-127k.json" "$long_dir/repeat-127k.json"
printf '{"format_version":1}' >"$work/empty.json"
awk -v n=2000000 'BEGIN {
  printf "{\"format_version\":1,\"padding\":[0"
  for (i = 1; i < n; i++) printf ",0"
  printf "]}"
}' >"$work/numbers-2m.json"
# HEAD, then ELEMENT (and OTHER in turn, when given) as often as 4 MiB holds
# with END, into FILE.
all_wrong() {
  awk -v head="$1" -v element="$2" -v other="$3" -v end="$4" 'BEGIN {
    room = 4194304 - length(head) - length(end)
    printf "%s%s", head, element
    room -= length(element)
    for (i = 1; room >= length(element) + 1; i++) {
      e = (other != "" && i % 2 == 1) ? other : element
      printf ",%s", e
      room -= length(e) + 1
    }
    printf "%s", end
  }' >"$5"
}
compact_head='{"format_version":1,"settings":{'
full_head='{"format_version":1,"sections":[{"settings":['
all_wrong "$compact_head" '"x":0' "" '}}' "$long_dir/unknown-keys.json"
all_wrong "$compact_head},\"smart\":[" '[1]' "" ']}' "$work/bad-smart.json"
all_wrong "$full_head" '{"key":"led_blink_rate","raw":9}' "" ']}]}' "$work/out-of-range.json"
all_wrong "$full_head" '{"key":"led_blink_rate","raw":0}' '{"key":"led_blink_rate","raw":1}' ']}]}' \
  "$work/conflicts.json"

printf 'velkan-set: %s, median of %s runs\n' "$set_program" "$rounds"
printf '%-22s %10s %10s %10s %14s %16s\n' document bytes "CPU s" "wall s" "peak RSS KiB" "above / size"
base=0
for doc in empty repeat-16k repeat-32k repeat-64k repeat-127k repeat-127k-long-path numbers-2m \
  unknown-keys-long-path bad-smart out-of-range conflicts; do
  file=$work/$doc.json
  [[ $doc == repeat-127k-long-path ]] && file=$long_dir/repeat-127k.json
  [[ $doc == unknown-keys-long-path ]] && file=$long_dir/unknown-keys.json
  size=$(wc -c <"$file")
  for ((r = 0; r < rounds; r++)); do
    "$work/measure" "$set_program" --from-json "$file" examples/sample_cdu.bin 2>/dev/null
  done | sort -n >"$work/runs"
  read -r cpu wall rss _ < <(sed -n "$(((rounds + 1) / 2))p" "$work/runs")
  ((base > 0)) || base=$rss
  awk -v doc="$doc" -v size="$size" -v cpu="$cpu" -v wall="$wall" -v rss="$rss" -v base="$base" 'BEGIN {
    printf "%-22s %10d %10.3f %10.3f %14d %16.2f\n", doc, size, cpu, wall, rss, (rss - base) * 1024 / size
  }'
done
