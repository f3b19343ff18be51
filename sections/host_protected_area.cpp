/*
 * Prints one setting, bit 2 of byte 2313, which tells when a COMRESET resets the HPA state; the
 * list names both values the bit can take.
 */
#include "sections/sections.h"

namespace velkan {

namespace {
constexpr Description kHpaReset[] = {
    {0, "Always Reset HPA State On COMRESET"},
    {1, "Reset only if SSP is disabled"},
};

constexpr Setting kRows[] = {
    enumerated("Host Protected Access", "host_protected_area_reset", bit(2313, 2), kHpaReset),
};
constexpr Section kSection{{"\nHost Protected Area\n", "host_protected_area"}, {kLabelWidth, kRows}};
}  // namespace

void write_host_protected_area(const CduImage& image, ReportStream& out) {
    write_section(image, kSection, out);
}

}  // namespace velkan
