#!/bin/sh
# Test suite names are unique across the test files: a name used in two files
# would run both files' tests under one suite and hide which module they test.
# Usage: check_suite_names.sh TESTS_DIR
set -eu
cd "$1"
dupes=$(for f in *.cpp; do
          sed -n 's/^TEST\(_F\|_P\)\{0,1\}(\([A-Za-z0-9_]*\),.*/\2/p' "$f" | sort -u | sed "s|\$| $f|"
        done | sort | awk '{ files[$1] = files[$1] " " $2; n[$1]++ } END { for (s in n) if (n[s] > 1) print s ":" files[s] }')
[ -z "$dupes" ] && { echo "every test suite name is used in one file"; exit 0; }
echo "test suites named in more than one file:"
echo "$dupes"
exit 1
