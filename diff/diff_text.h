#pragma once

// The pieces velkan-diff's outputs are made of, in text and in JSON, shared
// by the comparison of two images, the tally of many and the comparison
// with a reference; and a SMART entry as one number, the form in which the
// comparisons tell entries apart and the tally counts them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/setting.h"

namespace velkan {

// A SMART entry's four bytes as one number, attribute first; 0 is an entry
// that is not defined (a defined entry has a byte that is not 0).
constexpr std::uint32_t smart_key(const SmartAttribute& e) noexcept {
    return std::uint32_t{e.attribute} << 24 | std::uint32_t{e.internal_id} << 16 |
           std::uint32_t{e.threshold} << 8 | e.flag;
}
constexpr std::uint32_t smart_key(const std::optional<SmartAttribute>& e) noexcept {
    return e ? smart_key(*e) : 0;
}
// The entry at this index that smart_key gave the key, or nothing for 0.
constexpr std::optional<SmartAttribute> smart_entry(unsigned index, std::uint32_t key) noexcept {
    if (key == 0) return std::nullopt;
    const auto byte = [&](unsigned shift) { return static_cast<std::uint8_t>(key >> shift); };
    return SmartAttribute{static_cast<std::uint8_t>(index), byte(24), byte(16), byte(8), byte(0)};
}

// "[Section / Group] Label", or "[Section] Label" outside a group.
void append_place(std::string& out, std::string_view section, std::string_view group,
                  const Setting& setting);
// "[SMART] 07"
void append_smart_place(std::string& out, unsigned index);
// The value as the report shows it, with its description in parentheses.
void append_value(std::string& out, std::int32_t value, const Description* description);
// "0xf1 0x0c 0 0x32": attribute, internal id, threshold and flag; "empty"
// for an entry that is not defined.
void append_entry(std::string& out, const std::optional<SmartAttribute>& entry);

// "section_key", "section_title", "group", "key" and "label" as members of
// an object, without its braces: the names velkan-json gives them.
void append_place_json(std::string& out, std::string_view section_key,
                       std::string_view section_title, std::string_view group,
                       const Setting& setting);
// {"attribute": N, "internal_id": N, "threshold": N, "flag": N}, or null.
void append_entry_json(std::string& out, const std::optional<SmartAttribute>& entry);
// {"file": PATH, "bytes_read": N}
void append_file_json(std::string& out, std::string_view path, std::size_t bytes_read);

}  // namespace velkan
