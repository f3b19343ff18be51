#!/bin/sh
# Each folder of the library is one layer and includes only itself and the
# layers below it. The layers, lowest first:
#   model     the image and how a file loads into it, fields, settings,
#             the stream the sections write through, the catalogue
#   sections  one constant table per report section
#   writers   the text report, JSON, the output buffer, a recording
#   check     velkan-check's logic
#   diff      velkan-diff's logic: comparing, tallying, a reference
#   set       velkan-set's logic: assignments, the JSON reader, settings files
#   merge     velkan-merge's logic: the three-way merge of images
#   cli       the programs' command lines and files
#   web       velkan.html's C interface to the library, and the page
# Prints every #include that reaches up, and fails when there is one.
# Usage: check_layers.sh SOURCE_DIR
set -eu
cd "$1"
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
for layer in $layers; do
  own=$(rank "$layer")
  for file in "$layer"/*; do
    [ -f "$file" ] || continue
    # Only the project's own headers: #include "folder/name.h".
    sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^/"]*\)\/[^"]*".*/\1/p' "$file" |
      sort -u >"${TMPDIR:-/tmp}/velkan-layers.$$"
    while read -r target; do
      to=$(rank "$target")
      if [ "$to" = none ]; then
        echo "$file includes from $target/, which is no layer of the library"
        status=1
      elif [ "$to" -gt "$own" ]; then
        echo "$file ($layer) includes from $target/, a higher layer"
        status=1
      fi
    done <"${TMPDIR:-/tmp}/velkan-layers.$$"
    rm -f "${TMPDIR:-/tmp}/velkan-layers.$$"
  done
done
[ "$status" -eq 0 ] && echo "every include reaches down: $layers"
exit "$status"
