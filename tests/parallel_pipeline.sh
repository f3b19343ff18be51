#!/usr/bin/env bash
# A list of images split across GNU parallel jobs, each running velkan-json
# --files-from - on its share, must give exactly the JSON Lines one
# velkan-json gives over the whole list: one line per image, in list order.
# Both list forms are run, newline-separated and NUL-separated (-0).
# Usage: parallel_pipeline.sh VELKAN_JSON VELKAN_MAKE_SAMPLE WORK_DIR
# Exits 77 (skipped) when the parallel on the PATH is not GNU parallel.
set -euo pipefail
json=$1
make_sample=$2
work=$3
images=200

parallel --version 2>/dev/null | grep -q 'GNU parallel' || {
  echo "GNU parallel is not installed: skipped"
  exit 77
}
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Images that differ from each other in what they report: the sample image
# with its maximum power-throttling level set to the image's number, every
# third one in power-management layout 2 or 0 and every seventh one cut to
# 2048 bytes. The directory name has a space: a list holds one path a line.
rm -rf "$work"
dir="$work/fleet dir"
mkdir -p "$dir"
"$make_sample" "$work/base.bin"
for ((i = 0; i < images; ++i)); do
  image=$(printf '%s/img%05d.bin' "$dir" "$i")
  cp "$work/base.bin" "$image"
  printf "\\x$(printf %02x $i)" | dd of="$image" bs=1 seek=1608 conv=notrunc status=none
  printf "\\x$(printf %02x $((i % 3)))" | dd of="$image" bs=1 seek=1678 conv=notrunc status=none
  if ((i % 7 == 0)); then truncate -s 2048 "$image"; fi
done
find "$dir" -name '*.bin' | sort >"$work/list"
find "$dir" -name '*.bin' -print0 | sort -z >"$work/list0"

# One process over the whole list: the reference.
status=0
"$json" --files-from "$work/list" >"$work/one.jsonl" || status=$?
((status == 0)) || fail "velkan-json --files-from exited with $status"
lines=$(wc -l <"$work/one.jsonl")
((lines == images)) || fail "velkan-json wrote $lines lines for $images images"
grep -o '"file": *"[^"]*"' "$work/one.jsonl" | sed 's/^"file": *"//; s/"$//' |
  cmp -s - "$work/list" || fail "velkan-json's lines are not for the listed images in list order"

# Twenty paths a job, four jobs at a time, outputs kept in list order.
status=0
parallel --pipe -N 20 --keep-order -j 4 "$json" --files-from - <"$work/list" >"$work/par.jsonl" ||
  status=$?
((status == 0)) || fail "the parallel pipeline exited with $status"
cmp "$work/one.jsonl" "$work/par.jsonl" || fail "the parallel pipeline's output differs"

# The same with NUL-separated paths.
status=0
parallel --pipe --recend '\0' -N 20 --keep-order -j 4 "$json" --files-from - -0 \
  <"$work/list0" >"$work/par0.jsonl" || status=$?
((status == 0)) || fail "the NUL-separated parallel pipeline exited with $status"
cmp "$work/one.jsonl" "$work/par0.jsonl" || fail "the NUL-separated pipeline's output differs"

echo "$images images: the parallel pipelines match one velkan-json"
