#pragma once

// Every setting the report can print, with where it stands in the report and
// which power-management layouts print it. Programs that look settings up by
// key (to write or check an image) use this list, and programs that go
// through every setting (to list, check, count or compare them) follow its
// order; it is taken from the section decoders themselves, so it cannot
// disagree with the report.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "model/setting.h"

namespace velkan {

struct CatalogueEntry {
    const Setting* setting;
    std::string_view section;      // the section's title
    std::string_view section_key;
    std::string_view group;        // "Sensor 1", or empty outside a group
    std::string_view group_key;
    std::uint8_t layouts;          // bit L set when layout L (0, 1 or 2) prints the setting

    bool in_layout(unsigned layout) const noexcept { return (layouts >> layout & 1u) != 0; }
};

// A section of the report and its settings, which stand together in the
// catalogue.
struct CatalogueSection {
    std::string_view title;
    std::string_view key;
    std::span<const CatalogueEntry> entries;
};

// The power-management layouts that select settings of their own; any other
// value of the layout field prints no block, as 0 does.
inline constexpr unsigned kLayouts = 3;
constexpr unsigned layout_of(std::uint32_t pm_version_value) noexcept {
    return pm_version_value < kLayouts ? static_cast<unsigned>(pm_version_value) : 0u;
}

// The room the catalogue has for settings and sections. The tables hold 106
// settings in 11 sections; a table that outgrows this room stops every
// program that uses the catalogue the first time it is used, with a message,
// rather than leaving a setting out.
inline constexpr std::size_t kCatalogueCapacity = 128;
inline constexpr std::size_t kCatalogueSectionCapacity = 16;

// The report order of every setting of every layout: each layout's report
// prints its settings in this order, leaving out those of the others. A
// setting that only some layouts print stands where their reports print it:
// layout 2's link power states right after the layout version, then layout
// 1's options, then DevSleep, which only layout 1 prints.
std::span<const CatalogueEntry> catalogue() noexcept;

// Follows a report through catalogue() as the report is written: every
// report prints its settings in the catalogue's order, so each setting is
// found after the one before it, most often right after it.
class CataloguePlace {
public:
    // The position in catalogue() of the setting the report prints next. A
    // setting that is not there (one no table holds, or out of order) stops
    // the program with a message rather than being left out.
    std::size_t next(const Setting& setting) noexcept;
    // The position after the last setting found: where the next search begins.
    std::size_t position() const noexcept { return next_; }

private:
    std::size_t next_ = 0;
};

// Stops the program, saying that a report printed this setting where the
// catalogue does not have it: no report the tables write does.
[[noreturn]] void not_in_catalogue_order(const Setting& setting) noexcept;

// The sections in the same order, each with its run of catalogue().
std::span<const CatalogueSection> catalogue_sections() noexcept;

// The entry with this key, or nullptr.
const CatalogueEntry* find_setting(std::string_view key) noexcept;

// The setting that holds the power-management layout.
const CatalogueEntry& layout_setting() noexcept;

// The layout whose settings the image's report prints.
unsigned image_layout(const CduImage& image) noexcept;

// Which bits of each byte the settings of a layout read: a setting's own
// bits, all four bytes of a 32-bit word, and the whole SMART table. Bytes
// that no setting reads are 0.
using ReadMask = std::array<std::uint8_t, kImageSize>;
ReadMask read_mask(unsigned layout) noexcept;
// The same, made once for each layout (0, 1 or 2).
const ReadMask& layout_read_mask(unsigned layout) noexcept;

// The reserved bits set in byte `at`: in a byte that the layout's settings
// (their read mask) read in part, the bits outside them; 0 in a byte they
// read whole or not at all.
constexpr std::uint8_t reserved_bits(const CduImage& image, const ReadMask& mask,
                                     std::size_t at) noexcept {
    const std::uint8_t read = mask[at];
    if (read == 0 || read == 0xFF) return 0;
    return static_cast<std::uint8_t>(image[at] & ~read);
}

}  // namespace velkan
