#pragma once

// Every setting the report can print, with where it stands in the report and
// which power-management layouts print it. Programs that look settings up by
// key (to write or check an image) use this list; it is taken from the
// section decoders themselves, so it cannot disagree with the report.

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

// The power-management layouts that select settings of their own; any other
// value of the layout field prints no block, as 0 does.
inline constexpr unsigned kLayouts = 3;
constexpr unsigned layout_of(std::uint32_t pm_version_value) noexcept {
    return pm_version_value < kLayouts ? static_cast<unsigned>(pm_version_value) : 0u;
}

// In report order: layout 1's report, then the settings only layout 2 prints.
std::span<const CatalogueEntry> catalogue() noexcept;

// The entry with this key, or nullptr.
const CatalogueEntry* find_setting(std::string_view key) noexcept;

// The setting that holds the power-management layout.
const CatalogueEntry& layout_setting() noexcept;

}  // namespace velkan
