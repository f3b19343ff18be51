#!/bin/sh
# The catalogue is made while compiling: a catalogue of a decoder is a
# constant expression, and tables it cannot take do not compile, naming
# why. Each case is a small decoder compiled against the library's headers:
# one the catalogue takes, layouts that print two settings in opposite
# orders, more settings than the catalogue has room for, and a row whose
# field leaves its byte.
# Usage: check_tables_compile.sh SOURCE_DIR CXX
set -eu
source_dir=$1
cxx=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

# Compiles the case (the decoder's body, then the constant catalogue of
# write_small): expects success (0) or failure (1) and, for a failure, a
# diagnostic naming the given text (the function that stops a catalogue
# made while the program runs, which no constant expression may call).
expect() {
  want=$1 text=$2 name=$3 body=$4
  cat >"$work/case.cpp" <<CASE
#include "model/catalogue.h"
namespace velkan {
$body
constexpr Catalogue kSmall(write_small);
static_assert(kSmall.entries().size() >= 2 && &kSmall.layout_entry() == &kSmall.entries()[0]);
}  // namespace velkan
CASE
  got=0
  "$cxx" -std=c++20 -fsyntax-only -I"$source_dir" "$work/case.cpp" >"$work/out" 2>&1 || got=1
  if [ "$got" -ne "$want" ]; then
    echo "$name: compiling exited $got, not $want:"
    cat "$work/out"
    status=1
  elif [ -n "$text" ] && ! grep -qF "$text" "$work/out"; then
    echo "$name: no diagnostic names $text:"
    cat "$work/out"
    status=1
  fi
}

version='constexpr Setting kVersion[] = {numeric("Version", "power_management_version", kPmVersionField)};
constexpr Setting kLow[] = {numeric("Low", "low", bits(10, 0, 1))};
constexpr Setting kHigh[] = {numeric("High", "high", bits(10, 4, 7))};'

expect 0 "" "a decoder the catalogue takes" "$version
constexpr void write_small(const CduImage& image, ReportStream& out) {
    out.heading({\"\\nSmall\\n\", \"small\"});
    write_table(image, {kLabelWidth, kVersion}, out);
    write_table(image, {kLabelWidth, kLow}, out);
    if (pm_version(image) == PmVersion::V2) write_table(image, {kLabelWidth, kHigh}, out);
}"

expect 1 catalogue_out_of_order "layouts that print two settings in opposite orders" "$version
constexpr void write_small(const CduImage& image, ReportStream& out) {
    out.heading({\"\\nSmall\\n\", \"small\"});
    write_table(image, {kLabelWidth, kVersion}, out);
    const bool high_first = pm_version(image) == PmVersion::V2;
    write_table(image, {kLabelWidth, high_first ? kHigh : kLow}, out);
    write_table(image, {kLabelWidth, high_first ? kLow : kHigh}, out);
}"

expect 1 catalogue_outgrown "more settings than the catalogue has room for" "$version
constexpr auto kMany = [] {
    std::array<Setting, kCatalogueCapacity> rows{};
    for (Setting& row : rows) row = numeric(\"Low\", \"low\", bits(10, 0, 1));
    return rows;
}();
constexpr void write_small(const CduImage& image, ReportStream& out) {
    out.heading({\"\\nSmall\\n\", \"small\"});
    write_table(image, {kLabelWidth, kVersion}, out);
    write_table(image, {kLabelWidth, kMany}, out);
}"

expect 1 invalid_table_entry "a row whose field leaves its byte" "$version
constexpr Setting kWide[] = {numeric(\"Wide\", \"wide\", bits(10, 4, 9))};
constexpr void write_small(const CduImage& image, ReportStream& out) {
    out.heading({\"\\nSmall\\n\", \"small\"});
    write_table(image, {kLabelWidth, kVersion}, out);
    write_table(image, {kLabelWidth, kWide}, out);
}"

[ "$status" -eq 0 ] && echo "the catalogue is a constant; bad tables do not compile"
exit "$status"
