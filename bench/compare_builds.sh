#!/usr/bin/env bash
# Compares every output of every program of two builds, byte for byte, with
# the exit statuses, standard error and the files written: velkan's report;
# velkan-json's documents, JSON Lines, both CSV forms, --settings and
# --sql-schema; velkan-diff on two images, a tally over a list, --reference,
# --json, --bytes and -q; velkan-check as text, --json and -q; velkan-set's
# --keys, --describe of every key, assignments of edge values to every key
# (shown and written with -o), --from-json and --from-file round trips and
# documents that are wrong in one way each.
#
# The images: the fuzz corpus, the inputs of the golden reports and N images
# (default 3000) from bench/make_fleet with a fixed seed, a third of them
# damaged, all with odd names (spaces, newlines, C1 controls, bytes that are
# not UTF-8, paths of up to about 4,000 bytes). See bench/compare_builds.py.
#
# Usage: bench/compare_builds.sh [--expect CLASS[,CLASS]]... [--show N]
#                                BASE NEW [N]
# BASE and NEW are build directories; BASE may instead be a git revision,
# built with -j4 in a temporary directory (or in $COMPARE_BASE_DIR, kept).
# Prints, per program and form, how many runs differ and in which classes,
# then the first few differences of each class. Exits 1 when a difference
# falls outside the classes given with --expect (the class "unexpected"
# never does), 0 otherwise. Needs python3 and a C++ compiler.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
args=()
while (($#)); do
  case $1 in
    --expect|--show|--jobs) args+=("$1" "$2"); shift 2 ;;
    *) break ;;
  esac
done
(($# >= 2)) || { echo "usage: $0 [--expect CLASS]... [--show N] BASE NEW [N]" >&2; exit 2; }
base=$1 new=$2
shift 2
if [[ ! -d $base ]]; then
  revision=$base
  base=${COMPARE_BASE_DIR:-$(mktemp -d)}
  [[ -n ${COMPARE_BASE_DIR:-} ]] || trap 'rm -rf "$base"' EXIT
  mkdir -p "$base/src"
  git -C "$source_dir" archive "$revision" | tar -x -C "$base/src"
  cmake -S "$base/src" -B "$base/build" -DCMAKE_BUILD_TYPE=Release -DVELKAN_BUILD_TESTS=OFF \
    -DVELKAN_WEB=OFF >"$base/cmake.log"
  cmake --build "$base/build" -j4 --target velkan velkan-json velkan-diff velkan-check velkan-set \
    >"$base/build.log"
  base=$base/build
fi
for program in velkan velkan-json velkan-diff velkan-check velkan-set; do
  for build in "$base" "$new"; do
    [[ -x $build/$program ]] || { echo "$build/$program is not built" >&2; exit 2; }
  done
done
[[ -f $new/libvelkan_core.a ]] || { echo "$new/libvelkan_core.a is not built" >&2; exit 2; }
exec python3 "$source_dir/bench/compare_builds.py" "${args[@]}" "$base" "$new" "$@"
