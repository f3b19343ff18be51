#include "diff/diff_text.h"

#include <vector>

#include "writers/json_names.h"
#include "writers/json_text.h"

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

std::string ValueTexts::make(const CatalogueEntry& entry, std::uint32_t raw) const {
    const Setting& s = *entry.setting;
    std::string text;
    append_value(text, reported_value(raw),
                 s.kind == Kind::Enumerated ? describe(s.descriptions, raw) : nullptr);
    return text;
}

std::string_view ValueTexts::text(const CatalogueEntry& entry, std::uint32_t raw) {
    if (entry.setting->field.bit_count > 8) {
        wide_ = make(entry, raw);
        return wide_;
    }
    static const CatalogueEntry* const first = catalogue().data();
    const auto at = static_cast<std::size_t>(&entry - first);
    if (by_raw_.empty()) by_raw_.resize(catalogue().size());
    if (!by_raw_[at]) by_raw_[at] = std::make_unique<std::string_view[]>(256);
    std::string_view& text = by_raw_[at][raw];
    if (text.empty()) text = kept_.emplace_back(make(entry, raw));
    return text;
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
    static constexpr char kHex[] = "0123456789abcdef";
    const auto hex = [&](std::uint8_t byte) {
        const char text[4] = {'0', 'x', kHex[byte >> 4], kHex[byte & 0xF]};
        out.append(text, sizeof text);
    };
    hex(e->attribute);
    out.push_back(' ');
    hex(e->internal_id);
    out.push_back(' ');
    append_json_number(out, e->threshold);
    out.push_back(' ');
    hex(e->flag);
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
