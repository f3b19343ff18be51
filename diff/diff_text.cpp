#include "diff/diff_text.h"

#include <array>
#include <cstddef>

#include "sections/catalogue.h"
#include "writers/json_names.h"
#include "writers/json_text.h"
#include "writers/text.h"

namespace velkan {

namespace {

constexpr std::size_t place_length(const CatalogueEntry& e) noexcept {
    return 1 + e.section.size() + (e.group.empty() ? 0 : 3 + e.group.size()) + 2 + e.setting->label.size();
}

constexpr std::size_t places_length() noexcept {
    std::size_t n = 0;
    for (const CatalogueEntry& e : kReportCatalogue.entries()) n += place_length(e);
    return n;
}

// Every place of the report's catalogue one after another, with where each
// one starts, made while compiling: a program that prints a difference
// builds no text of its own for the places.
struct Places {
    std::array<char, places_length()> text{};
    std::array<std::size_t, kCatalogueCapacity + 1> starts{};
};

constexpr void put(Places& places, std::size_t& at, std::string_view part) noexcept {
    for (const char c : part) places.text[at++] = c;
}

constexpr Places make_places() noexcept {
    Places places;
    std::size_t at = 0;
    std::size_t index = 0;
    for (const CatalogueEntry& e : kReportCatalogue.entries()) {
        places.starts[index++] = at;
        put(places, at, "[");
        put(places, at, e.section);
        if (!e.group.empty()) {
            put(places, at, " / ");
            put(places, at, e.group);
        }
        put(places, at, "] ");
        put(places, at, e.setting->label);
    }
    places.starts[index] = at;
    return places;
}

constexpr Places kPlaces = make_places();

}  // namespace

std::string_view place_text(const CatalogueEntry& entry) {
    const auto at = static_cast<std::size_t>(&entry - kReportCatalogue.entries().data());
    return {kPlaces.text.data() + kPlaces.starts[at], kPlaces.starts[at + 1] - kPlaces.starts[at]};
}

void append_smart_place(std::string& out, unsigned index) {
    out.append("[SMART] ");
    // Pads to two digits: 7 gives "07", 12 stays "12".
    if (index < 10) out.push_back('0');
    append_json_number(out, index);
}

void append_reserved_place(std::string& out, unsigned offset) {
    out.append("[Reserved] byte ");
    append_json_number(out, offset);
}

void append_reserved_line(std::string& out, unsigned offset, std::uint8_t a, std::uint8_t b) {
    append_reserved_place(out, offset);
    out.append(": ");
    append_hex_byte(out, a);
    out.append(" -> ");
    append_hex_byte(out, b);
    out.push_back('\n');
}

void append_unread_place(std::string& out, unsigned first, unsigned last) {
    out.append(first == last ? "[Unread] byte " : "[Unread] bytes ");
    append_json_number(out, first);
    if (first == last) return;
    out.push_back('-');
    append_json_number(out, last);
}

void append_unread_line(std::string& out, unsigned first, unsigned last) {
    append_unread_place(out, first, last);
    out.append(first == last ? " differs\n" : " differ\n");
}

void write_byte_range_json(JsonWriter& out, unsigned first, unsigned last) {
    out.begin_object();
    out.key(json_names::kFirst);
    out.number(first);
    out.key(json_names::kLast);
    out.number(last);
    out.end_object();
}

void write_string_or_null(JsonWriter& out, std::string_view text) {
    if (text.empty()) out.null();
    else out.string(text);
}

void write_place_json(JsonWriter& out, const CatalogueEntry& entry) {
    namespace names = json_names;
    out.key(names::kSectionKey);
    write_string_or_null(out, entry.section_key);
    out.key(names::kSectionTitle);
    out.string(entry.section);
    out.key(names::kGroup);
    write_string_or_null(out, entry.group);
    out.key(names::kKey);
    write_string_or_null(out, entry.setting->key);
    out.key(names::kLabel);
    out.string(entry.setting->label);
    const Field& field = entry.setting->field;
    out.key(names::kOffset);
    out.number(field.offset);
    out.key(names::kLowBit);
    out.number(field.low_bit);
    out.key(names::kHighBit);
    out.number(field.high_bit());
}

void write_entry_json(JsonWriter& out, const std::optional<SmartAttribute>& e) {
    namespace names = json_names;
    if (!e) return out.null();
    out.begin_object();
    out.key(names::kAttribute);
    out.number(e->attribute);
    out.key(names::kInternalId);
    out.number(e->internal_id);
    out.key(names::kThreshold);
    out.number(e->threshold);
    out.key(names::kFlag);
    out.number(e->flag);
    out.end_object();
}

void write_file_json(JsonWriter& out, std::string_view path, std::size_t bytes_read) {
    out.key(json_names::kFile);
    out.string(path);
    out.key(json_names::kBytesRead);
    out.number(static_cast<std::int64_t>(bytes_read));
}

}  // namespace velkan
