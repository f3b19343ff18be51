#pragma once

// The pieces velkan-diff's outputs are made of, in text and in JSON, shared
// by the comparison of two images, the tally of many and the comparison
// with a reference; and a SMART entry as one number, the form in which the
// comparisons tell entries apart and the tally counts them. Values and
// SMART entries are written as the writers show them (value_text.h).
// Numbers in text are appended with append_json_number (json_text.h): the
// decimal text the report shows is the JSON number's.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/catalogue.h"
#include "model/setting.h"
#include "writers/json_writer.h"
#include "writers/value_text.h"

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

// "[Section / Group] Label", or "[Section] Label" outside a group, for a
// setting of the report's catalogue: made while compiling.
std::string_view place_text(const CatalogueEntry& entry);
// "[SMART] 07"
void append_smart_place(std::string& out, unsigned index);
// "[Reserved] byte 1542"
void append_reserved_place(std::string& out, unsigned offset);
// "[Reserved] byte 1542: 0x0c -> 0x00\n"
void append_reserved_line(std::string& out, unsigned offset, std::uint8_t a, std::uint8_t b);
// "[Unread] bytes 1916-1919", or "[Unread] byte 1625" for one byte.
void append_unread_place(std::string& out, unsigned first, unsigned last);
// "[Unread] bytes 1916-1919 differ\n", or "[Unread] byte 1625 differs\n".
void append_unread_line(std::string& out, unsigned first, unsigned last);

// The members "section_key", "section_title", "group", "key", "label",
// "offset", "low_bit" and "high_bit" of the current object: the names and
// the field velkan-json gives them.
void write_place_json(JsonWriter& out, const CatalogueEntry& entry);
// {"attribute": N, "internal_id": N, "threshold": N, "flag": N}, or null.
void write_entry_json(JsonWriter& out, const std::optional<SmartAttribute>& entry);
// The members "file" and "bytes_read" of the current object.
void write_file_json(JsonWriter& out, std::string_view path, std::size_t bytes_read);
// The text, or null when it is empty.
void write_string_or_null(JsonWriter& out, std::string_view text);
// {"first": N, "last": N}: a run of bytes.
void write_byte_range_json(JsonWriter& out, unsigned first, unsigned last);

}  // namespace velkan
