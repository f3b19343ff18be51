#include "diff/diff_text.h"

#include <vector>

#include "check/check.h"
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

std::string_view place_text(const CatalogueEntry& entry) {
    static const std::vector<std::string> places = [] {
        std::vector<std::string> all;
        for (const CatalogueEntry& e : catalogue()) {
            std::string& place = all.emplace_back();
            append_place(place, e.section, e.group, *e.setting);
        }
        return all;
    }();
    static const CatalogueEntry* const first = catalogue().data();
    return places[static_cast<std::size_t>(&entry - first)];
}

ValueTexts::ValueTexts() : by_raw_(catalogue().size()) {}

std::string_view ValueTexts::make(std::size_t at, std::uint32_t raw) {
    const Setting& s = *catalogue()[at].setting;
    wide_.clear();
    append_value(wide_, reported_value(raw),
                 s.kind == Kind::Enumerated ? describe(s.descriptions, raw) : nullptr);
    if (raw > 0xFF) return wide_;  // only a field wider than eight bits has such values
    std::unique_ptr<std::string_view[]>& texts = by_raw_[at];
    if (!texts) texts = std::make_unique<std::string_view[]>(256);
    return texts[raw] = kept_.emplace_back(wide_);
}

void append_smart_place(std::string& out, unsigned index) {
    out.append("[SMART] ");
    if (index < 10) out.push_back('0');
    append_json_number(out, index);
}

void append_value(std::string& out, std::int32_t value, const Description* description) {
    append_json_number(out, value);
    if (description != nullptr) out.append(" (").append(description->text).append(")");
}

void append_entry(std::string& out, const std::optional<SmartAttribute>& e) {
    if (!e) {
        out.append("empty");
        return;
    }
    // Written by hand: this runs for every entry of every image of a fleet.
    append_hex_byte(out, e->attribute);
    out.push_back(' ');
    append_hex_byte(out, e->internal_id);
    out.push_back(' ');
    append_json_number(out, e->threshold);
    out.push_back(' ');
    append_hex_byte(out, e->flag);
}

void append_hex_byte(std::string& out, std::uint8_t byte) {
    char text[4];
    out.append(text, put_hex_byte(text, byte));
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
