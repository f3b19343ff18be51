#!/usr/bin/env bash
# Compares what two builds' velkan-json and velkan write, byte for byte, with
# their exit statuses and standard error: the indented document of every
# image alone, JSON Lines over all of them (from the command line, from a
# list of lines, from a NUL-separated list and from standard input), the
# CSV table of all of them in both forms, and velkan's text report of every
# image.
#
# The images: the fuzz corpus, the inputs of the golden reports, and N
# random images (default 3000) of random lengths from 0 to 4000 bytes with
# the boundary lengths among them, in every power-management layout value
# (0 to 15), some SMART entries empty; their names hold quotes,
# backslashes, tabs, newlines, other control characters and bytes that are
# not UTF-8. A missing image sits among them in the lists.
#
# Usage: bench/compare_builds.sh BUILD_A BUILD_B [N]
# Prints what differs and exits 1 when anything does, 0 when nothing does.
# Needs python3.
set -euo pipefail
(($# >= 2)) || { echo "usage: $0 BUILD_A BUILD_B [N]" >&2; exit 2; }
a=$(cd "$1" && pwd)
b=$(cd "$2" && pwd)
count=${3:-3000}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
for build in "$a" "$b"; do
  for program in velkan velkan-json; do
    [[ -x $build/$program ]] || { echo "$build/$program is not built" >&2; exit 2; }
  done
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The images, in $work/images; their names in order, NUL-separated (names0);
# and the lists, with a missing image among them: NUL-separated (list0) and
# one name a line (list, without the names that hold a newline).
python3 - "$source_dir" "$work" "$count" <<'EOF'
import os, random, sys
source, work, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
out = os.path.join(work, "images")
os.makedirs(out)
random.seed(20240611)
images = []
corpus = os.path.join(source, "tests/fuzz/corpus")
for name in sorted(os.listdir(corpus)):
    images.append(("corpus_" + name, open(os.path.join(corpus, name), "rb").read()))
sample = open(os.path.join(source, "examples/sample_cdu.bin"), "rb").read()
pm_v2 = bytearray(3584)
for at, v in [(1542, 0x02), (1678, 0x12), (1664, 0x31), (1665, 0x21), (1666, 0x42), (1667, 0x01),
              (1668, 0x13), (1669, 0x02), (1670, 0x45), (1671, 0x01), (1672, 30), (1673, 0xFF),
              (1674, 0x01), (1604, 0x01), (1680, 255), (1688, 2), (1689, 0x49), (1690, 90),
              (1691, 100), (1692, 2), (1693, 0x98), (1694, 7), (1695, 85), (1698, 2),
              (1699, 10), (1700, 0xAA), (1601, 2), (1642, 0x21), (1702, 1), (1362, 1),
              (1654, 3), (1609, 50), (1608, 75), (1639, 0x04), (1624, 1), (1626, 50),
              (1627, 3), (2313, 0xFF), (2316, 2), (2318, 0x32), (2319, 0x0F), (2320, 0xF1),
              (2321, 0x30), (1796 + 4 * 29, 0xE8), (1796 + 4 * 29 + 2, 5)]:
    pm_v2[at] = v
pm_v2[1716:1720] = (0x80000000).to_bytes(4, "little")
pm_v2[1756:1760] = (0xFFFFFFFF).to_bytes(4, "little")
images += [("golden_zero", bytes(3584)), ("golden_all_ones", b"\xff" * 3584),
           ("golden_sample", sample), ("golden_pm_v2", bytes(pm_v2)),
           ("golden_sample_2048", sample[:2048]), ("golden_sample_1700", sample[:1700]),
           ("golden_empty", b"")]
# Names a JSON string must escape or mend, and ones it keeps as they are.
odd = ['"quoted"', "back\\slash", "tab\there", "new\nline", "ctl\x01\x1f\x7f", "bell\x07",
       "caf\u00e9", "snow\u2603", "\U0001F600", "lone\udcc3", "bad\udcff\udcfe", "overlong\udcc0\udcaf",
       "surrogate\udced\udca0\udc80", "cut\udce2\udc82", "plain", "sp ace", "x" * 200]
boundary = [0, 1, 1677, 1678, 1679, 1680, 2047, 2048, 2049, 3583, 3584, 3585, 4000]
for i in range(count):
    length = boundary[i] if i < len(boundary) else random.randint(0, 4000)
    data = bytearray(random.getrandbits(8) for _ in range(length))
    if length > 1678:  # every layout value, the named ones most often
        layout = i % 16 if i % 2 else (0, 1, 2)[i // 2 % 3]
        data[1678] = (data[1678] & 0xF0) | layout
    for e in range(30):  # some SMART entries empty, some all ones
        at = 1796 + 4 * e
        if at + 4 <= length and random.random() < 0.4:
            data[at:at + 4] = b"\0\0\0\0" if random.random() < 0.8 else b"\xff\xff\xff\xff"
    images.append((f"{i:05d}_{odd[i % len(odd)]}", bytes(data)))
paths = []
for name, data in images:
    path = os.fsencode(os.path.join(out, name + ".bin"))
    with open(path, "wb") as f:
        f.write(data)
    paths.append(path)
listed = paths[:5] + [os.fsencode(os.path.join(out, "missing.bin"))] + paths[5:]
with open(os.path.join(work, "names0"), "wb") as f:
    f.write(b"".join(p + b"\0" for p in paths))
with open(os.path.join(work, "list0"), "wb") as f:
    f.write(b"".join(p + b"\0" for p in listed))
with open(os.path.join(work, "list"), "wb") as f:
    f.write(b"".join(p + b"\n" for p in listed if b"\n" not in p))
EOF

status=0
# Runs one command in both builds (BUILD in its arguments stands for the
# build's directory) and compares standard output, standard error and the
# exit status.
same() {
  local what=$1
  shift
  local -a args_a=("${@//BUILD/$a}") args_b=("${@//BUILD/$b}")
  local sa=0 sb=0
  "${args_a[@]}" >"$work/out_a" 2>"$work/err_a" <"${stdin:-/dev/null}" || sa=$?
  "${args_b[@]}" >"$work/out_b" 2>"$work/err_b" <"${stdin:-/dev/null}" || sb=$?
  # The program's name in the messages differs with its path: only velkan-json's own.
  if ! cmp -s "$work/out_a" "$work/out_b" || ! cmp -s "$work/err_a" "$work/err_b" || ((sa != sb)); then
    echo "differs: $what (status $sa and $sb)"
    cmp "$work/out_a" "$work/out_b" || true
    status=1
  fi
}

# Each image alone: velkan-json's indented document and velkan's report.
n=0
while IFS= read -r -d '' image; do
  same "velkan-json $(printf %q "$image")" BUILD/velkan-json "$image"
  same "velkan $(printf %q "$image")" BUILD/velkan "$image"
  n=$((n + 1))
done <"$work/names0"
same "velkan-json --lines, one image" BUILD/velkan-json --lines "$source_dir/examples/sample_cdu.bin"
stdin="$source_dir/examples/sample_cdu.bin" same "velkan-json - (standard input)" BUILD/velkan-json -
stdin="$source_dir/examples/sample_cdu.bin" same "velkan-json --lines - (standard input)" \
  BUILD/velkan-json --lines -

# All of them as JSON Lines, with the missing one among them.
same "velkan-json --files-from LIST -0" BUILD/velkan-json --files-from "$work/list0" -0
same "velkan-json --files-from LIST (names without a newline)" BUILD/velkan-json --files-from "$work/list"
stdin=$work/list0 same "velkan-json --files-from - -0" BUILD/velkan-json --files-from - -0
mapfile -d '' -t all <"$work/list0"
same "velkan-json IMAGE... (the command line)" BUILD/velkan-json "${all[@]}"
# All of them as CSV, with and without the descriptions.
for form in --csv --csv-descriptions; do
  same "velkan-json $form --files-from LIST -0" BUILD/velkan-json "$form" --files-from "$work/list0" -0
  same "velkan-json $form IMAGE..." BUILD/velkan-json "$form" "${all[@]}"
done

echo "$n images; velkan-json and velkan: $( ((status == 0)) && echo "the same, byte for byte" || echo "DIFFERENCES")"
exit "$status"
