#pragma once

#include "model/report.h"
#include "sections/descriptions.h"

namespace velkan {

namespace tables::pm_v1_options {
inline constexpr Description kPs1Support[] = {{0, "Default"}, {1, "Yes"}, {2, "No"}};
inline constexpr Description kHipmSupport[] = {{0, "Default"}, {1, "NACK/Off"}, {2, "ACK/On"}};
inline constexpr Description kActiveSlumberTimer[] = {
    {0, "Default (10 ms)"}, {1, "0.5 ms"}, {2, "2 ms"}, {3, "5 ms"},
    {4, "10 ms"},           {5, "15 ms"},  {6, "25 ms"},
};
inline constexpr Description kOtherSlumberTimer[] = {
    {0, "Default (0 ms)"}, {1, "0.5 ms"}, {2, "1 ms"}, {3, "5 ms"}, {4, "10 ms"},
};
inline constexpr Description kAutoPartialSlumber[] = {
    {0, "Default"},
    {1, "Require Set Features Enable"},
    {2, "Always Support Auto-Partial to Slumber"},
};
inline constexpr Description kQuickIdleTimer[] = {
    {0, "Default (50ms)"}, {1, "20 ms"},  {2, "30 ms"},   {3, "40 ms"},
    {4, "50 ms"},          {5, "60 ms"},  {6, "70 ms"},   {7, "80 ms"},
    {8, "90 ms"},          {9, "100 ms"}, {10, "110 ms"}, {11, "120 ms"},
    {12, "130 ms"},        {13, "140 ms"}, {14, "150 ms"},
    {15, "Disable(will stay in PS0 for 750 ms)"},
};
inline constexpr Description kSlumberComwake[] = {
    {0, "Default (Disabled)"}, {1, "Disabled"}, {2, "Enabled"},
};
inline constexpr Description kAutoPs1[] = {
    {0, "Default (750ms)"}, {1, "750 ms"}, {2, "2 s"},    {3, "1.5 s"},
    {4, "1 s"},             {5, "600 ms"}, {6, "450 ms"}, {7, "300 ms"},
};

// Layout 1: these continue the power-management section, without a heading
// of their own, and are the only lines padded to the wide label width.
inline constexpr Setting kRows[] = {
    enumerated("PS1 Support", "ps1_support", bits(1664, 0, 3), kPs1Support),
    enumerated("HIPM Support", "hipm_support", bits(1665, 0, 3), kHipmSupport),
    enumerated("DIPM Support", "dipm_support", bits(1665, 4, 7), lists::kSupport),
    enumerated("Auto-Partial to Slumber Timer for Active PS0 State", "auto_partial_to_slumber_timer_ps0", whole_byte(1666),
               kActiveSlumberTimer),
    enumerated("Auto-Partial to Slumber Timer PS States other than PS0", "auto_partial_to_slumber_timer_other_states", whole_byte(1667),
               kOtherSlumberTimer),
    enumerated("HIPM Auto-Partial Slumber Behavior", "hipm_auto_partial_slumber_behavior", bits(1668, 0, 3), kAutoPartialSlumber),
    enumerated("w76b9 Supports Partial and Slumber IPM States (HIPM)", "w76b9_partial_and_slumber_ipm_states", bits(1670, 0, 1),
               lists::kSupport),
    enumerated("w76b13 Supports Host Automatic Partial to Slumber Transitions (HIPM)", "w76b13_host_auto_partial_to_slumber",
               bits(1670, 2, 3), lists::kSupport),
    enumerated("w76b14 Supports Device Automatic Partial to Slumber Transitions (DIPM)", "w76b14_device_auto_partial_to_slumber",
               bits(1670, 4, 5), lists::kSupport),
    enumerated("w78b3 Supports Device Initiating Interface Power Management Request", "w78b3_device_initiated_power_management",
               bits(1670, 6, 7), lists::kSupport),
    enumerated("Auto Quick Idle Timer", "auto_quick_idle_timer", bits(1669, 0, 3), kQuickIdleTimer),
    enumerated("DIPM Slumber COMWAKE", "dipm_slumber_comwake", bits(1668, 4, 7), kSlumberComwake),
    enumerated("w79b7 Supports Device APS Software Settings Preservation (SSP)", "w79b7_device_aps_ssp",
               bits(1671, 2, 3), lists::kSupport),
    enumerated("w78b10 Supports DIPM Software Settings Preservation (SSP)", "w78b10_dipm_ssp", bits(1671, 0, 1),
               lists::kSupport),
    enumerated("Auto PS1", "auto_ps1", bits(1669, 4, 7), kAutoPs1),
};
inline constexpr SettingTable kTable{kWideLabelWidth, kRows};
}  // namespace tables::pm_v1_options

constexpr void write_pm_v1_options(const CduImage& image, ReportStream& out) {
    write_table(image, tables::pm_v1_options::kTable, out);
}

}  // namespace velkan
