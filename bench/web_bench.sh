#!/usr/bin/env bash
# Measures velkan.html under headless Chromium against native velkan-json on
# the same 10,000 synthetic images (bench/make_fleet.cpp), in the same run:
# the CPU per image of the page's fleet view (decoding, tallying and checking
# every image in its worker) and of its JSON Lines export (velkan-json's
# documents, made in the page) against velkan-json --files-from over the
# same images; the size of the page's file; and the time from opening one
# image to its first view drawn, as Chromium times it. Prints when and on
# what machine it ran (bench/machine.sh), then a table of the figures,
# their ratios and the targets; asserts nothing. Also a tar archive of the
# same images (as `tar cf` writes it), from the change event to the charts
# drawn, against velkan-diff --files-from's wall time; and the folder end to
# end, Chromium's listing of it included, and the tar archive, beside each
# earlier page given in VELKAN_BENCH_BEFORE, their rounds in turn.
#
# Usage: bench/web_bench.sh [N]   (default 10000 images)
# VELKAN_BENCH_ROUNDS (default 3) sets the number of rounds.
# VELKAN_BENCH_BEFORE: earlier pages, separated by spaces, each a page's file
# or a git revision, whose page is built here from the revision's sources.
# Needs what the browser tests need: emscripten, chromium, chromium-driver,
# python3-selenium.
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-10000}
work=build-bench-web

cmake -S . -B "$work" -DCMAKE_BUILD_TYPE=Release -DVELKAN_BUILD_TESTS=OFF -DVELKAN_WEB=ON >/dev/null
cmake --build "$work" -j4 --target velkan-json velkan-diff velkan_core velkan_web >/dev/null
cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$work/CMakeCache.txt")
"$cxx" -std=c++20 -O2 -I. bench/make_fleet.cpp "$work/libvelkan_core.a" -o "$work/make_fleet"
rm -rf "$work/fleet"
"$work/make_fleet" "$work/fleet" "$count" 1 >"$work/list"
tar -cf "$work/fleet.tar" -C "$work" fleet
earlier=()
for before in ${VELKAN_BENCH_BEFORE:-}; do
  if [ -f "$before" ]; then
    earlier+=("$before")
    continue
  fi
  rev=$(git rev-parse --short "$before^{commit}")
  dir=$work/before-$rev
  if [ ! -f "$dir/build/velkan.html" ]; then
    rm -rf "$dir"
    mkdir -p "$dir/source"
    git archive "$rev" | tar -x -C "$dir/source"
    cmake -S "$dir/source" -B "$dir/build" -DCMAKE_BUILD_TYPE=Release -DVELKAN_BUILD_TESTS=OFF >/dev/null
    cmake --build "$dir/build" -j4 --target velkan_web >/dev/null
  fi
  earlier+=("$dir/build/velkan.html")
done
bench/machine.sh "$cxx"
/usr/bin/python3 bench/web_bench.py "$work/velkan.html" "$work/velkan-json" "$work/velkan-diff" "$work/fleet" \
  "$work/fleet.tar" "${VELKAN_BENCH_ROUNDS:-3}" "$work/bench" "${earlier[@]}"
