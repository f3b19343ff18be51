#pragma once

#include "model/report.h"

namespace velkan {

namespace tables::host_protected_area {
inline constexpr Description kHpaReset[] = {
    {0, "Always Reset HPA State On COMRESET"},
    {1, "Reset only if SSP is disabled"},
};

inline constexpr Setting kRows[] = {
    enumerated("Host Protected Access", "host_protected_area_reset", bit(2313, 2), kHpaReset),
};
inline constexpr Section kSection{{"\nHost Protected Area\n", "host_protected_area"}, {kLabelWidth, kRows}};
}  // namespace tables::host_protected_area

constexpr void write_host_protected_area(const CduImage& image, ReportStream& out) {
    write_section(image, tables::host_protected_area::kSection, out);
}

}  // namespace velkan
