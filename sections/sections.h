#pragma once

#include <cstdint>
#include <cstring>

#include "report/report_stream.h"

namespace velkan {

// The power-management layout an image uses: bits 0-3 of byte 1678.
// Values other than the named ones are printed but select no layout.
enum class PmVersion : std::uint8_t { Disabled = 0, V1 = 1, V2 = 2 };
inline constexpr Field kPmVersionField = bits(1678, 0, 3);

// The SMART attribute table: thirty entries of four bytes (attribute,
// internal id, threshold, flag). An entry whose four bytes are all zero is
// empty.
inline constexpr unsigned kSmartTableOffset = 1796;
inline constexpr unsigned kSmartEntries = 30;
inline constexpr unsigned kSmartEntrySize = 4;

PmVersion pm_version(const CduImage& image) noexcept;

// Whether entry i of the SMART table is defined: not all four bytes zero.
inline bool smart_entry_defined(const CduImage& image, unsigned i) noexcept {
    std::uint32_t word;  // the four bytes at once
    std::memcpy(&word, image.data() + kSmartTableOffset + i * kSmartEntrySize, sizeof word);
    return word != 0;
}
inline SmartAttribute smart_entry(const CduImage& image, unsigned i) noexcept {
    const std::uint8_t* e = image.data() + kSmartTableOffset + i * kSmartEntrySize;
    return {static_cast<std::uint8_t>(i), e[0], e[1], e[2], e[3]};
}

// The section decoders, in report order. Each reads the image and writes its
// lines; none of them can fail.
void write_led_settings(const CduImage& image, ReportStream& out);
void write_power_management(const CduImage& image, ReportStream& out);
void write_pm_v1_options(const CduImage& image, ReportStream& out);  // PmVersion 1 only
void write_devsleep(const CduImage& image, ReportStream& out);       // PmVersion 1 only
void write_temperature_sensors(const CduImage& image, ReportStream& out);
void write_security_erase(const CduImage& image, ReportStream& out);
void write_sata_options(const CduImage& image, ReportStream& out);
void write_power_throttling(const CduImage& image, ReportStream& out);
void write_read_scrub(const CduImage& image, ReportStream& out);
void write_low_level_format(const CduImage& image, ReportStream& out);
void write_host_protected_area(const CduImage& image, ReportStream& out);
void write_end_of_life(const CduImage& image, ReportStream& out);
void write_smart_settings(const CduImage& image, ReportStream& out);

// Every section of the report, in order.
void write_report(const CduImage& image, ReportStream& out);

}  // namespace velkan
