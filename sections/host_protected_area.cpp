#include "sections/sections.h"

namespace velkan {

namespace {
constexpr Heading kHeading{"\nHost Protected Area\n"};

constexpr Description kHpaReset[] = {
    {0, "Always Reset HPA State On COMRESET"},
    {1, "Reset only if SSP is disabled"},
};

constexpr Setting kRows[] = {
    enumerated("Host Protected Access", bit(2313, 2), kHpaReset),
};
constexpr SettingTable kTable{kLabelWidth, kRows};
}  // namespace

void write_host_protected_area(const CduImage& image, ReportStream& out) {
    out.heading(kHeading);
    write_table(image, kTable, out);
}

}  // namespace velkan
