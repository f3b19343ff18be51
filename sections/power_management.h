#pragma once

#include "model/report.h"
#include "sections/descriptions.h"
#include "sections/devsleep.h"
#include "sections/pm_v1_options.h"

namespace velkan {

namespace tables::power_management {
inline constexpr Heading kHeading{"\nPower Managment Settings\n", "power_management"};

inline constexpr Description kVersions[] = {{0, "Disable"}, {1, "B02"}, {2, "B01"}};
inline constexpr Setting kVersionRow[] = {
    enumerated("Power Management Version", "power_management_version", kPmVersionField, kVersions),
};
inline constexpr SettingTable kVersionTable{kLabelWidth, kVersionRow};

inline constexpr Descriptions kActiveModes = Descriptions(lists::kPowerModes).first(2);
inline constexpr Descriptions kIdleModes = Descriptions(lists::kPowerModes).first(5);
inline constexpr Descriptions kSleepModes = lists::kPowerModes;

inline constexpr Description kDualAlignBist[] = {
    {0, "Default"}, {1, "Disable Dual-align BIST Feature (default)"},
};

// Layout 2: the link power states, written right after the version line.
inline constexpr Setting kLinkPowerRows[] = {
    enumerated("Active State Power Mode", "active_state_power_mode", bits(1664, 0, 3), kActiveModes),
    enumerated("DIPM Behavior in Active State", "dipm_behavior_in_active_state", bits(1664, 4, 7), lists::kDipmBehaviour),
    enumerated("HIPM Behavior in Active State", "hipm_behavior_in_active_state", bits(1665, 0, 3), lists::kHipmBehaviour),
    enumerated("Auto Idle Enable", "auto_idle_enable", bits(1665, 4, 5), lists::kDefaultEnableDisable),
    enumerated("Idle State Power Mode", "idle_state_power_mode", bits(1666, 0, 3), kIdleModes),
    enumerated("DIPM Behavior in Idle State", "dipm_behavior_in_idle_state", bits(1666, 4, 7), lists::kDipmBehaviour),
    enumerated("HIPM Behavior in Idle State", "hipm_behavior_in_idle_state", bits(1667, 0, 3), lists::kHipmBehaviour),
    enumerated("Standby State Power Mode", "standby_state_power_mode", bits(1668, 0, 3), kIdleModes),
    enumerated("DIPM Behavior in Standby State", "dipm_behavior_in_standby_state", bits(1668, 4, 7), lists::kDipmBehaviour),
    enumerated("HIPM Behavior in Standby State", "hipm_behavior_in_standby_state", bits(1669, 0, 3), lists::kHipmBehaviour),
    enumerated("Sleep State Power Mode", "sleep_state_power_mode", bits(1670, 0, 3), kSleepModes),
    enumerated("DIPM Behavior in Sleep State", "dipm_behavior_in_sleep_state", bits(1670, 4, 7), lists::kDipmBehaviour),
    enumerated("HIPM Behavior in Sleep State", "hipm_behavior_in_sleep_state", bits(1671, 0, 3), lists::kHipmBehaviour),
    numeric("Auto slumber timer", "auto_slumber_timer", whole_byte(1672)),
    enumerated("CMU power down", "cmu_power_down", bits(1674, 0, 3), lists::kDefaultEnableDisable),
    enumerated("Dual-align BIST Feature", "dual_align_bist_feature", bits(1604, 0, 1), kDualAlignBist),
};
inline constexpr SettingTable kLinkPowerTable{kLabelWidth, kLinkPowerRows};
}  // namespace tables::power_management

constexpr void write_power_management(const CduImage& image, ReportStream& out) {
    out.heading(tables::power_management::kHeading);
    write_table(image, tables::power_management::kVersionTable, out);
    switch (pm_version(image)) {
        case PmVersion::V2:
            write_table(image, tables::power_management::kLinkPowerTable, out);
            break;
        case PmVersion::V1:
            write_pm_v1_options(image, out);
            write_devsleep(image, out);
            break;
        default:
            break;
    }
}

}  // namespace velkan
