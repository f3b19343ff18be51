#pragma once

#include "model/report.h"

namespace velkan {

namespace tables::read_scrub {
inline constexpr Description kScrubEnabled[] = {
    {0, "Default (Enabled)"},
    {1, "Enabled (Only Normal Read Scrub enabled)"},
    {2, "Disabled (Both Normal Read Scrub and Dynamic Read Scrub disabled)"},
};

// Four ranges, each an end byte and a rate byte, from byte 1626 on; byte 1625
// is not part of the section.
inline constexpr Setting kRows[] = {
    enumerated("Read Scrub Enabled", "read_scrub_enabled", whole_byte(1624), kScrubEnabled),
    numeric("Dynamic Read Scrub End Range1", "dynamic_read_scrub_end_range_1", whole_byte(1626)),
    numeric("Dynamic Read Scrub Rate Range1", "dynamic_read_scrub_rate_range_1", whole_byte(1627)),
    numeric("Dynamic Read Scrub End Range2", "dynamic_read_scrub_end_range_2", whole_byte(1628)),
    numeric("Dynamic Read Scrub Rate Range2", "dynamic_read_scrub_rate_range_2", whole_byte(1629)),
    numeric("Dynamic Read Scrub End Range3", "dynamic_read_scrub_end_range_3", whole_byte(1630)),
    numeric("Dynamic Read Scrub Rate Range3", "dynamic_read_scrub_rate_range_3", whole_byte(1631)),
    numeric("Dynamic Read Scrub End Range4", "dynamic_read_scrub_end_range_4", whole_byte(1632)),
    numeric("Dynamic Read Scrub Rate Range4", "dynamic_read_scrub_rate_range_4", whole_byte(1633)),
};
inline constexpr Section kSection{{"\nDynamic Read Scrub\n", "read_scrub"}, {kLabelWidth, kRows}};
}  // namespace tables::read_scrub

constexpr void write_read_scrub(const CduImage& image, ReportStream& out) {
    write_section(image, tables::read_scrub::kSection, out);
}

}  // namespace velkan
