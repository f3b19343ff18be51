#pragma once

#include "model/report.h"
#include "sections/descriptions.h"

namespace velkan {

namespace tables::sata_options {
inline constexpr Description kFlushCache[] = {
    {0, "Default"}, {1, "Enable Checkpoint"}, {2, "Disable Checkpoint"},
};
inline constexpr Description kOffOn[] = {{0, "Default"}, {1, "Off"}, {2, "On"}};
inline constexpr Description kLinkOnReboot[] = {
    {0, "Default"}, {1, "Maintain SATA Link"}, {2, "Drop SATA Link"},
};
inline constexpr Description kAcs2[] = {{0, "Default"}, {1, "Disabled"}, {2, "Enabled"}};
inline constexpr Description kUnlockDelay[] = {
    {0, "Default(No delay)"},
    {1, "Enable 2 Sec delay after a failed try"},
    {2, "Disable 2 Sec delay after a failed try"},
};
inline constexpr Description kSeekComplete[] = {
    {0, "Default"},
    {1, "Set seek complete in error status (0x51 will be sent on cmd abort)"},
    {2, "Reset seek complete in error status (0x41 will be sent on cmd abort)"},
};
inline constexpr Description kRetry[] = {{0, "Default"}, {1, "Enabled (default)"}, {2, "Disabled"}};
inline constexpr Description kLinkRate[] = {
    {0, "Default"}, {1, "1.5 GBs"}, {2, "3 GBs"}, {3, "6 GBs"},
};
inline constexpr Description kDeterministicTrim[] = {{0, "Default"}, {1, "Disable"}, {2, "Enable"}};
inline constexpr Description kDriveStrength[] = {
    {0, "Default"}, {1, "-5"}, {2, "-4"},  {3, "-3"},
    {4, "-2"},      {5, "-1"}, {6, "Firmware setting based on die per lane (default)"},
    {7, "+1"},      {8, "+2"}, {9, "+3"},  {10, "+4"}, {11, "+5"},
};
inline constexpr Description kPhySetting[] = {
    {0, "Default"}, {1, "5.0.2 Settings"}, {2, "5.0.3 Settings"},
};
inline constexpr Description kSlewRate[] = {{0, "Default"}, {1, "High(default)"}, {2, "Low"}};
inline constexpr Description kSetMultiple[] = {{0, "Default"}, {1, "Abort"}, {2, "Complete"}};
inline constexpr Description kTrimTimerAbort[] = {{0, "Enable(Default)"}, {1, "Disable"}};
// The drive's list also names a value 2 (Enable); the single bit read here
// never yields it.
inline constexpr Description kTrimSupport[] = {
    {0, "Default(Firmware default setting)"}, {1, "Disable"},
};
inline constexpr Description kRdd1[] = {{0, "Default"}, {1, "Enable(Default)"}, {2, "Disable"}};
inline constexpr Description kSecurityUnlock[] = {
    {0, "Default(Compare Master Password)"},
    {1, "Compare Master Password"},
    {2, "Return Success"},
    {3, "Abort Command"},
};

inline constexpr Setting kRows[] = {
    enumerated("Flush Cache Behavior", "flush_cache_behavior", bits(1700, 0, 1), kFlushCache),
    enumerated("ATA Security Set Enable", "ata_security_set_enable", bits(1700, 2, 3), kOffOn),
    enumerated("Spread Spectrum Clocking Enable", "spread_spectrum_clocking_enable", bits(1700, 4, 5), kOffOn),
    enumerated("SATA Link Handling on Reboot", "sata_link_handling_on_reboot", bits(1700, 6, 7), kLinkOnReboot),
    enumerated("ACS2 Support", "acs2_support", bits(1607, 6, 7), kAcs2),
    enumerated("Failed Secure Unlock Delay Enable", "failed_secure_unlock_delay_enable", bits(1701, 2, 3), kUnlockDelay),
    enumerated("Seek Complete in Error Status", "seek_complete_in_error_status", bits(1603, 2, 3), kSeekComplete),
    enumerated("Read Long with Retry and without Retry", "read_long_retry", bits(1636, 0, 1), kRetry),
    enumerated("Read Sectors without Retry", "read_sectors_without_retry", bits(1604, 2, 3), kRetry),
    enumerated("Write DMA without Retry", "write_dma_without_retry", bits(1604, 4, 5), kRetry),
    enumerated("Write Long with Retry and without Retry", "write_long_retry", bits(1604, 6, 7), kRetry),
    enumerated("Max SATA Link Rate", "max_sata_link_rate", whole_byte(1601), kLinkRate),
    enumerated("Deterministic Trim Setting", "deterministic_trim_setting", whole_byte(1600), kDeterministicTrim),
    enumerated("Controller Drive Strength Rate", "controller_drive_strength_rate", bits(1642, 0, 3), kDriveStrength),
    enumerated("PHY Setting", "phy_setting", whole_byte(1649), kPhySetting),
    enumerated("Controller Slew Rate", "controller_slew_rate", bits(1642, 4, 7), kSlewRate),
    enumerated("Put SIG FIS Delay", "put_sig_fis_delay", bits(1701, 0, 1), lists::kDefaultEnableDisable),
    enumerated("Set Multiple Handling", "set_multiple_handling", bits(1603, 4, 5), kSetMultiple),
    enumerated("TRIM Timer Abort", "trim_timer_abort", bit(1702, 0), kTrimTimerAbort),
    enumerated("Trim Support/Setting Word 169 Bit 0", "trim_support", bit(1362, 0), kTrimSupport),
    enumerated("RDD1 Optimization", "rdd1_optimization", bits(1637, 5, 6), kRdd1),
    enumerated("Security Unlock Drive", "security_unlock_drive", bits(1654, 0, 1), kSecurityUnlock),
};
inline constexpr Section kSection{{"\nSATA Command and Firmware Options\n", "sata_options"}, {kLabelWidth, kRows}};
}  // namespace tables::sata_options

constexpr void write_sata_options(const CduImage& image, ReportStream& out) {
    write_section(image, tables::sata_options::kSection, out);
}

}  // namespace velkan
