#pragma once

#include "model/report.h"

namespace velkan {

namespace tables::end_of_life {
inline constexpr Description kEnable[] = {
    {0, "Default (EOL Enabled)"}, {1, "EOL Enabled"}, {2, "EOL Disabled"},
};
inline constexpr Description kThresholdType[] = {
    {0, "Default (SSD Life Left)"}, {1, "SSD Life Left"},
};
// The two thresholds default to different behaviours and so have lists of
// their own.
inline constexpr Description kThreshold1Behaviour[] = {
    {0, "Default (Light Write Throttling)"},
    {1, "Light Write Throttling"},
    {2, "Heavy Write Throttling"},
};
inline constexpr Description kThreshold2Behaviour[] = {
    {0, "Default (Heavy Write Throttling)"},
    {1, "Heavy Write Throttling"},
};

inline constexpr Setting kRows[] = {
    enumerated("Enable End of Life", "end_of_life_enable", whole_byte(2316), kEnable),
    enumerated("EOL Threshold 1 Type", "eol_threshold_1_type", bits(2318, 0, 3), kThresholdType),
    numeric("EOL Threshold 1 Percentage", "eol_threshold_1_percentage", bits(2318, 4, 7)),
    enumerated("EOL Threshold 1 Behavior", "eol_threshold_1_behavior", bits(2319, 4, 7), kThreshold1Behaviour),
    enumerated("EOL Threshold 2 Type", "eol_threshold_2_type", bits(2320, 0, 3), kThresholdType),
    numeric("EOL Threshold 2 Percentage", "eol_threshold_2_percentage", bits(2320, 4, 7)),
    enumerated("EOL Threshold 2 Behavior", "eol_threshold_2_behavior", bits(2321, 4, 7), kThreshold2Behaviour),
};
inline constexpr Section kSection{{"\nEnd of Life Behavior\n", "end_of_life"}, {kLabelWidth, kRows}};
}  // namespace tables::end_of_life

constexpr void write_end_of_life(const CduImage& image, ReportStream& out) {
    write_section(image, tables::end_of_life::kSection, out);
}

}  // namespace velkan
