#include "diff/diff_text.h"

#include <vector>

#include "writers/json_names.h"
#include "writers/json_text.h"
#include "writers/text.h"

namespace velkan {

void append_place(std::string& out, std::string_view section, std::string_view group,
                  const Setting& setting) {
    out.push_back('[');
    out.append(section);
    if (!group.empty()) out.append(" / ").append(group);
    out.append("] ").append(setting.label);
}

// Every place one after another in one string, made whole at the first
// call, with where each one ends: one allocation rather than one per
// setting, at the start of every program that prints a difference.
std::string_view place_text(const CatalogueEntry& entry) {
    struct Places {
        std::string text;
        std::vector<std::size_t> ends;  // one for one with catalogue()
    };
    static const Places places = [] {
        Places all;
        all.ends.reserve(catalogue().size());
        for (const CatalogueEntry& e : catalogue()) {
            append_place(all.text, e.section, e.group, *e.setting);
            all.ends.push_back(all.text.size());
        }
        return all;
    }();
    static const CatalogueEntry* const first = catalogue().data();
    const auto at = static_cast<std::size_t>(&entry - first);
    const std::size_t start = at == 0 ? 0 : places.ends[at - 1];
    return std::string_view(places.text).substr(start, places.ends[at] - start);
}

void append_smart_place(std::string& out, unsigned index) {
    out.append("[SMART] ");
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
