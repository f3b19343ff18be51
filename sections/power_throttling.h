#pragma once

#include "model/report.h"

namespace velkan {

namespace tables::power_throttling {
inline constexpr Description kUnsafeShutdown[] = {
    {0, "Default"}, {1, "Enabled"}, {2, "Disabled (default)"},
};

// The average level, printed first, is the byte after the maximum level.
inline constexpr Setting kRows[] = {
    numeric("Average Power Level 0-100", "average_power_level", whole_byte(1609), value_range(0, 100)),
    numeric("Maximum Power Level 0-100", "maximum_power_level", whole_byte(1608), value_range(0, 100)),
    enumerated("Power Throttling Upon Unsafe Shutdown", "power_throttling_upon_unsafe_shutdown", bits(1639, 2, 3), kUnsafeShutdown),
};
inline constexpr Section kSection{{"\nPower Throttling Options\n", "power_throttling"}, {kLabelWidth, kRows}};
}  // namespace tables::power_throttling

constexpr void write_power_throttling(const CduImage& image, ReportStream& out) {
    write_section(image, tables::power_throttling::kSection, out);
}

}  // namespace velkan
