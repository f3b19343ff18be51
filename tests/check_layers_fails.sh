#!/bin/sh
# The layer test (check_layers.sh) on a small library of two layers, model/
# below sections/: it passes when each calls down, and fails, naming the
# file, on an #include that reaches up and on a call to a function that only
# the higher layer defines, declared by hand so that no include shows it.
# Usage: check_layers_fails.sh CHECK_LAYERS CXX [NM]
set -eu
check=$1
cxx=$2
nm=${3:-nm}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

# Writes the library of one case: model/low.cpp with the given body, and
# sections/high.cpp, which calls low() through its header and defines high()
# (sections/high.h).
library() {
  rm -rf "$work/src" "$work/obj"
  mkdir -p "$work/src/model" "$work/src/sections" "$work/obj/model" "$work/obj/sections"
  printf 'int low();\n' >"$work/src/model/low.h"
  printf 'int high();\n' >"$work/src/sections/high.h"
  printf '%s\n' "$1" >"$work/src/model/low.cpp"
  printf '#include "sections/high.h"\n#include "model/low.h"\nint high() { return low() + 1; }\n' \
    >"$work/src/sections/high.cpp"
  "$cxx" -c -I"$work/src" "$work/src/model/low.cpp" -o "$work/obj/model/low.cpp.o"
  "$cxx" -c -I"$work/src" "$work/src/sections/high.cpp" -o "$work/obj/sections/high.cpp.o"
}

# Runs the layer test on the case's library: expects its status (0 or 1)
# and, for a failure, a line holding the given text.
expect() {
  want=$1 text=$2 name=$3
  got=0
  NM=$nm "$check" "$work/src" "$work/obj/model/low.cpp.o" "$work/obj/sections/high.cpp.o" \
    >"$work/out" 2>&1 || got=$?
  if [ "$got" -ne "$want" ]; then
    echo "$name: the layer test exited $got, not $want:"
    cat "$work/out"
    status=1
  elif [ -n "$text" ] && ! grep -qF "$text" "$work/out"; then
    echo "$name: the layer test did not say \"$text\":"
    cat "$work/out"
    status=1
  fi
}

library '#include "model/low.h"
int low() { return 1; }'
expect 0 "" "calls that reach down"

library '#include "model/low.h"
#include "sections/high.h"
int low() { return 1; }'
expect 1 "model/low.cpp (model) includes from sections/, a higher layer" "an include that reaches up"

library '#include "model/low.h"
int high();
int low() { return high() > 0 ? 1 : 0; }'
expect 1 "model/low.cpp.o calls high(), which only sections/, a higher layer, defines" \
  "a call that reaches up"

[ "$status" -eq 0 ] && echo "the layer test fails on an upward include and on an upward call"
exit "$status"
