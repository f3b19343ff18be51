#!/bin/sh
# Each folder of the library is one layer and uses only itself and the
# layers below it. The layers, lowest first:
#   model     the image and how a file loads into it, fields, settings,
#             the stream the sections write through, the catalogue's form
#   sections  one constant table per report section, and their catalogue
#   writers   the text report, JSON written and read token by token, the
#             output buffer, a recording
#   check     velkan-check's logic
#   diff      velkan-diff's logic: comparing, tallying, a reference, and
#             the image a velkan-json document describes
#   set       velkan-set's logic: assignments, the JSON reader of whole
#             values, settings files
#   merge     velkan-merge's logic: the three-way merge of images
#   cli       the programs' command lines and files
#   web       velkan.html's C interface to the library, and the page
# Prints every #include that reaches up, and, given the library's object
# files (each in the folder of its source, as CMake builds them), every call
# from a layer to a function that only a higher layer defines: a declaration
# written by hand, which no include shows. Fails when there is either.
# Usage: check_layers.sh SOURCE_DIR [OBJECT...]   (NM names nm, default nm)
set -eu
source_dir=$1
shift
layers="model sections writers check diff set merge cli web"

rank() {
  r=0
  for layer in $layers; do
    [ "$layer" = "$1" ] && { echo "$r"; return; }
    r=$((r + 1))
  done
  echo none
}

status=0
list=$(mktemp)
trap 'rm -f "$list"' EXIT
for layer in $layers; do
  own=$(rank "$layer")
  for file in "$source_dir/$layer"/*; do
    [ -f "$file" ] || continue
    name=${file#"$source_dir/"}
    # Only the project's own headers: #include "folder/name.h".
    sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^/"]*\)\/[^"]*".*/\1/p' "$file" |
      sort -u >"$list"
    while read -r target; do
      to=$(rank "$target")
      if [ "$to" = none ]; then
        echo "$name includes from $target/, which is no layer of the library"
        status=1
      elif [ "$to" -gt "$own" ]; then
        echo "$name ($layer) includes from $target/, a higher layer"
        status=1
      fi
    done <"$list"
  done
done
[ "$status" -eq 0 ] && echo "every include reaches down: $layers"
[ $# -eq 0 ] && exit "$status"

# Each object's symbols, one a line: "D RANK NAME" for a symbol it defines
# (weak ones too: an inline function the layer may make itself), "S RANK
# NAME" for one it defines strongly (a function written in that layer), and
# "U RANK OBJECT NAME" for one it uses and does not define.
for object in "$@"; do
  layer=$(basename "$(dirname "$object")")
  own=$(rank "$layer")
  if [ "$own" = none ]; then
    echo "${object##*/} is built from a folder that is no layer of the library: $layer/"
    status=1
    continue
  fi
  "${NM:-nm}" -P "$object" |
    awk -v rank="$own" -v object="$layer/${object##*/}" '
      $2 == "U" { print "U", rank, object, $1; next }
      $2 ~ /^[TDBRGS]$/ { print "S", rank, $1 }
      $2 ~ /^[A-TV-Z]$/ || $2 == "u" || $2 == "i" { print "D", rank, $1 }'
done >"$list"

# A use is upward when no object of its layer or a lower one defines the
# symbol and an object of a higher layer writes it: symbols defined nowhere
# in the library are the runtime's.
upward=$(awk '
  $1 == "D" { if (!($3 in lowest) || $2 < lowest[$3]) lowest[$3] = $2; next }
  $1 == "S" { if (!($3 in strong) || $2 < strong[$3]) strong[$3] = $2; next }
  $1 == "U" { uses[++n] = $0 }
  END {
    for (i = 1; i <= n; ++i) {
      split(uses[i], u, " ")
      if ((u[4] in lowest) && lowest[u[4]] <= u[2]) continue
      if ((u[4] in strong) && strong[u[4]] > u[2]) print u[3], strong[u[4]], u[4]
    }
  }' "$list")
if [ -n "$upward" ]; then
  printf '%s\n' "$upward" | while read -r object to symbol; do
    target=$(echo $layers | cut -d' ' -f$((to + 1)))
    echo "$object calls $(echo "$symbol" | "${CXXFILT:-c++filt}"), which only $target/, a higher layer, defines"
  done
  status=1
else
  echo "every call reaches down: $# objects"
fi
exit "$status"
