#pragma once

// What every layer knows of the report as a whole: the power-management
// layout an image selects, the SMART table, and the decoder that writes every
// section in order. The decoder is the section tables' (sections/); the
// layers above call it through this declaration.

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "model/report_stream.h"

namespace velkan {

// The power-management layout an image uses: bits 0-3 of byte 1678.
// Values other than the named ones are printed but select no layout.
enum class PmVersion : std::uint8_t { Disabled = 0, V1 = 1, V2 = 2 };
inline constexpr Field kPmVersionField = bits(1678, 0, 3);

constexpr PmVersion pm_version(const CduImage& image) noexcept {
    return static_cast<PmVersion>(read_field(image, kPmVersionField));
}

// The SMART attribute table: thirty entries of four bytes (attribute,
// internal id, threshold, flag). An entry whose four bytes are all zero is
// empty.
inline constexpr unsigned kSmartTableOffset = 1796;
inline constexpr unsigned kSmartEntries = 30;
inline constexpr unsigned kSmartEntrySize = 4;

// Whether entry i of the SMART table is defined: not all four bytes zero.
// The four bytes are read at once, as one word, but in a constant
// expression (the catalogue's decoding), which cannot copy bytes into a word.
constexpr bool smart_entry_defined(const CduImage& image, unsigned i) noexcept {
    const std::size_t at = kSmartTableOffset + i * kSmartEntrySize;
    if (std::is_constant_evaluated()) return read_word(image, at) != 0;
    std::uint32_t word;
    std::memcpy(&word, image.data() + at, sizeof word);
    return word != 0;
}
constexpr SmartAttribute smart_entry(const CduImage& image, unsigned i) noexcept {
    const std::uint8_t* e = image.data() + kSmartTableOffset + i * kSmartEntrySize;
    return {static_cast<std::uint8_t>(i), e[0], e[1], e[2], e[3]};
}

// Every section of the report, in order. Reads the image and writes its
// lines; it cannot fail. It runs the sections' write_sections, which is
// constexpr and so defined where the tables are seen (sections/sections.h).
void write_report(const CduImage& image, ReportStream& out);

}  // namespace velkan
