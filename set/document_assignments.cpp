#include "set/document_assignments.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <vector>

#include "set/json_read.h"
#include "set/messages.h"
#include "set/settings_file.h"
#include "writers/file_name.h"
#include "writers/json_names.h"
#include "sections/sections.h"

namespace velkan {

namespace {

namespace names = json_names;

// A whole number that fits a 32-bit signed value, as velkan-json writes
// "value".
bool is_int32(const JsonValue& v) noexcept {
    return v.type() == JsonValue::Type::Number && v.integer() &&
           v.magnitude() <= (v.negative() ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1);
}

std::int32_t int32_of(const JsonValue& v) noexcept {
    const std::int64_t m = static_cast<std::int64_t>(v.magnitude());
    return static_cast<std::int32_t>(v.negative() ? -m : m);
}

// A value's text as the document writes it, for a message: shown as file
// names are, since JSON allows line ends and tabs between the tokens of an
// array or an object, and a string may hold any character but a control
// character of ASCII.
std::string shown(const JsonValue& v) { return shown_name(v.text()); }

class Reader {
public:
    explicit Reader(const AssignOptions& options) : options_(options) {
        if (!options.where.empty()) prefix_ = std::string(options.where) + ": ";
        if (options_.shared_where.empty()) options_.shared_where = SharedName(options.where);
    }

    DocumentAssignments read(std::string_view text) {
        read_document(text);
        result_.errors = std::move(messages_).take(prefix_);
        return std::move(result_);
    }

private:
    void read_document(std::string_view text) {
        if (text.size() > kMaxDocumentSize)
            return error("larger than a document may be (over " + std::string(kMaxDocumentSizeText) + ")");
        const JsonParse parsed = parse_json(text);
        if (!parsed.ok) return error("not JSON: " + parsed.error);
        const JsonValue& document = parsed.value;
        const std::optional<JsonValue> version = document.is_object() ? document.find(names::kFormatVersion) : std::nullopt;
        if (version == std::nullopt) return error("not a velkan-json document (it has no format_version)");
        if (!version->is_unsigned_up_to(kJsonFormatVersion) || version->magnitude() != kJsonFormatVersion)
            return error("format_version " + shown(*version) + " is not supported; velkan-set reads " +
                         std::to_string(kJsonFormatVersion));
        if (const std::optional<JsonValue> file = document.find(names::kFile)) {
            if (!file->is_string()) return error("file " + shown(*file) + " is not a string");
            result_.file = file->string();
        }
        if (const std::optional<JsonValue> bytes = document.find(names::kBytesRead)) {
            if (!bytes->is_unsigned_up_to(kImageSize))
                return error("bytes_read " + shown(*bytes) + " is not a number of 0 to " + std::to_string(kImageSize));
            result_.bytes_read = static_cast<std::size_t>(bytes->magnitude());
        }
        const std::optional<JsonValue> compact_settings = document.find(names::kSettings);
        const std::optional<JsonValue> full_sections = document.find(names::kSections);
        if (compact_settings && full_sections)
            return error("it has both sections and settings: a document is velkan-json's full one or its "
                         "compact one (--compact), not both");
        if (compact_settings) return compact(document, *compact_settings);
        if (full_sections) sections(*full_sections);
        if (const std::optional<JsonValue> s = document.find(names::kSmart)) smart(*s);
    }

    // A message of the document, which names it. Past kMostMessages they
    // are counted (set/messages.h).
    void error(const std::string& message) { messages_.add(prefix_ + message); }

    void assign(Assignment assignment) {
        if (result_.bytes_read) {
            // What lies wholly or partly past the bytes the document's image
            // had is the zeros read there, unless edited.
            const Footprint f = footprint(assignment);
            const std::size_t end = *result_.bytes_read;
            if (f.bytes[f.count - 1].offset >= end) {
                for (const ByteBits& b : f.span())
                    if (b.offset >= end && b.bits != 0)
                        return error(assignment.text + ": byte " + std::to_string(b.offset) + " lies past the bytes_read " +
                                     std::to_string(end) + " of the document, where its image had no bytes; " +
                                     "give the value on the command line");
                return;
            }
        }
        result_.assignments.push_back(std::move(assignment));
    }

    void sections(const JsonValue& list) {
        if (!list.is_array()) return error("sections is not a list");
        std::size_t i = 0;
        for (const JsonValue section : list.items()) {
            const std::string where = "sections[" + std::to_string(i++) + "]";
            const std::optional<JsonValue> settings =
                section.is_object() ? section.find(names::kSettings) : std::nullopt;
            if (settings == std::nullopt || !settings->is_array()) {
                error(where + " has no list of settings");
                continue;
            }
            std::size_t j = 0;
            for (const JsonValue s : settings->items())
                setting(s, where + ".settings[" + std::to_string(j++) + "]");
        }
    }

    void setting(const JsonValue& s, const std::string& where) {
        const std::optional<JsonValue> key_value = s.is_object() ? s.find(names::kKey) : std::nullopt;
        if (key_value == std::nullopt || !key_value->is_string()) return error(where + " has no key");
        // No key holds a control character, and such a one is not to
        // reach a terminal: it is shown as the document writes it.
        if (!shows_as_is(key_value->string())) return error("unknown key " + shown(*key_value));
        const std::string key = key_value->string();
        const std::optional<JsonValue> raw_value = s.find(names::kRaw);
        const std::optional<JsonValue> value = s.find(names::kValue);
        if (raw_value != std::nullopt && !raw_value->is_unsigned_up_to(0xFFFFFFFFu))
            return error(key + ": raw " + shown(*raw_value) + " is not a number of 0 to 4294967295");
        if (value != std::nullopt && !is_int32(*value))
            return error(key + ": value " + shown(*value) + " is not a 32-bit number");
        if (raw_value == std::nullopt && value == std::nullopt) return error(key + " has neither raw nor value");

        const std::uint32_t raw = raw_value != std::nullopt ? static_cast<std::uint32_t>(raw_value->magnitude())
                                                       : static_cast<std::uint32_t>(int32_of(*value));
        // An edit of one of them alone would otherwise be lost without a word.
        if (raw_value != std::nullopt && value != std::nullopt && static_cast<std::int32_t>(raw) != int32_of(*value))
            return error(key + ": raw " + std::to_string(raw) + " and value " + shown(*value) +
                         " disagree; change both, or remove one");
        const CatalogueEntry* entry = find_setting(key);
        const std::optional<JsonValue> description = s.find(names::kDescription);
        if (entry != nullptr && description != std::nullopt && description->is_string()) {
            const Description* d = describe(entry->setting->descriptions, raw);
            if (d == nullptr || d->text != description->string())
                return error(key + ": description " + shown(*description) + " is not that of " +
                             std::to_string(raw) + "; change it too, or remove it");
        }
        assign_raw(key, entry, raw);
    }

    // The setting of the key (entry, nullptr when none has it) given the bits.
    void assign_raw(const std::string& key, const CatalogueEntry* entry, std::uint32_t raw) {
        if (entry == nullptr) {
            // The nearest keys take long to find: not for a message only counted.
            if (messages_.keeps()) error(no_setting_message(key, key + "=" + std::to_string(raw)));
            return;
        }
        ParsedAssignment parsed = assign_number(*entry, {.negative = false, .magnitude = raw}, {}, options_);
        if (!parsed.ok) return messages_.add(std::move(parsed.error));
        assign(std::move(parsed.assignment));
    }

    // The compact document (velkan-json --compact): the settings by key,
    // the layout they are of, the SMART entries as arrays and the reserved
    // bits by offset.
    void compact(const JsonValue& document, const JsonValue& settings) {
        if (!settings.is_object()) return error("settings is not an object of the settings' bits by key");
        const std::string_view layout_key = layout_setting().setting->key;
        std::optional<std::uint32_t> layout_value;
        // A key given again is one assignment: with the same bits it adds
        // nothing, with others it is refused.
        const std::span<const CatalogueEntry> entries = catalogue();
        std::vector<std::optional<std::uint32_t>> given(entries.size());
        for (const JsonMember m : settings.members()) {
            if (!shows_as_is(m.name)) {
                error("unknown key " + shown_name(m.name));
                continue;
            }
            if (!m.value.is_unsigned_up_to(0xFFFFFFFFu)) {
                error(m.name + ": " + shown(m.value) + " is not a number of 0 to 4294967295");
                continue;
            }
            const auto raw = static_cast<std::uint32_t>(m.value.magnitude());
            const CatalogueEntry* entry = find_setting(m.name);
            if (entry != nullptr) {
                std::optional<std::uint32_t>& before = given[static_cast<std::size_t>(entry - entries.data())];
                if (before && *before != raw) {
                    error(m.name + " is given twice, as " + std::to_string(*before) + " and as " + std::to_string(raw));
                    continue;
                }
                if (before) continue;
                before = raw;
            }
            if (m.name == layout_key) layout_value = raw;
            assign_raw(m.name, entry, raw);
        }
        std::optional<unsigned> layout;
        if (const std::optional<JsonValue> l = document.find(names::kLayout)) {
            if (!l->is_unsigned_up_to(kLayouts - 1)) return error("layout " + shown(*l) + " is not 0, 1 or 2");
            layout = static_cast<unsigned>(l->magnitude());
            // An edit of one of them alone would otherwise be lost without a word.
            if (layout_value && layout_of(*layout_value) != *layout)
                return error("layout " + std::to_string(*layout) + " is not " +
                             std::to_string(layout_of(*layout_value)) + ", the layout " + std::string(layout_key) +
                             " " + std::to_string(*layout_value) + " selects; change both, or remove layout");
        }
        if (const std::optional<JsonValue> s = document.find(names::kSmart)) compact_smart(*s);
        if (const std::optional<JsonValue> r = document.find(names::kReserved)) reserved(*r, layout);
    }

    // [[index, attribute, internal id, threshold, flag], ...]
    void compact_smart(const JsonValue& list) {
        if (!list.is_array()) return error("smart is not a list of entries");
        bool listed[kSmartEntries] = {};
        std::uint32_t listed_bytes[kSmartEntries] = {};  // an entry listed again must agree
        std::size_t i = 0;
        for (const JsonValue e : list.items()) {
            const std::string where = "smart[" + std::to_string(i++) + "]";
            std::vector<JsonValue> five;
            if (e.is_array() && e.items().size() == 5)
                for (const JsonValue b : e.items()) five.push_back(b);
            const bool valid = five.size() == 5 && five[0].is_unsigned_up_to(kSmartEntries - 1) &&
                               std::all_of(five.begin() + 1, five.end(),
                                           [](const JsonValue& b) { return b.is_unsigned_up_to(0xFF); });
            if (!valid) {
                error(where + " " + shown(e) + " is not [index, attribute, internal id, threshold, flag], an " +
                      "index of 0 to " + std::to_string(kSmartEntries - 1) + " and four bytes of 0 to 255");
                continue;
            }
            unsigned bytes[4];
            for (std::size_t b = 0; b < 4; ++b) bytes[b] = static_cast<unsigned>(five[b + 1].magnitude());
            const auto entry = static_cast<unsigned>(five[0].magnitude());
            const std::uint32_t word = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24;
            if (listed[entry]) {
                if (listed_bytes[entry] != word)
                    error(where + ": entry " + std::to_string(entry) + " is listed before with other bytes");
                continue;
            }
            listed[entry] = true;
            listed_bytes[entry] = word;
            listed_entry(entry, bytes);
        }
        unlisted_entries(listed);
    }

    // The reserved bits of each byte listed; with the layout, the bytes
    // that its settings read in part and that are not listed have none.
    // They are written as unread lines (set/settings_file.h) would write
    // them, named so.
    void reserved(const JsonValue& list, std::optional<unsigned> layout) {
        if (!list.is_array()) return error("reserved is not a list");
        // The bits of each byte, by offset; -1 where none are given.
        std::vector<int> bits_at(kImageSize, -1);
        std::size_t i = 0;
        for (const JsonValue r : list.items()) {
            const std::string where = "reserved[" + std::to_string(i++) + "]";
            if (!r.is_object()) {
                error(where + " is not an object");
                continue;
            }
            const std::optional<JsonValue> offset = r.find(names::kOffset);
            const std::optional<JsonValue> bits = r.find(names::kBits);
            if (!offset || !offset->is_unsigned_up_to(kImageSize - 1)) {
                error(where + ": offset must be 0 to " + std::to_string(kImageSize - 1));
                continue;
            }
            if (!bits || !bits->is_unsigned_up_to(0xFF)) {
                error(where + ": bits must be 0 to 255");
                continue;
            }
            int& at = bits_at[static_cast<std::size_t>(offset->magnitude())];
            const auto given = static_cast<int>(bits->magnitude());
            if (at >= 0 && at != given)
                error(where + ": byte " + std::to_string(offset->magnitude()) + " is listed before with other bits");
            at = given;
        }
        if (layout)
            for (const std::uint16_t at : partly_read_bytes(*layout))
                if (bits_at[at] < 0) bits_at[at] = 0;
        for (std::size_t at = 0; at < kImageSize; ++at) {
            if (bits_at[at] < 0) continue;
            char text[32];
            std::snprintf(text, sizeof text, "unread_%zu=%02x", at, static_cast<unsigned>(bits_at[at]));
            if (result_.bytes_read && at >= *result_.bytes_read) {
                // The zeros read past the end of the file, unless edited.
                if (bits_at[at] != 0)
                    error(std::string(text) + ": byte " + std::to_string(at) + " lies past the bytes_read " +
                          std::to_string(*result_.bytes_read) + " of the document, where its image had no bytes; " +
                          "give the value on the command line");
                continue;
            }
            std::vector<std::string> line_errors;
            read_image_line(text, options_.where, result_.image_lines, line_errors);
            messages_.add(std::move(line_errors));
        }
    }

    void smart(const JsonValue& table) {
        const std::optional<JsonValue> attributes =
            table.is_object() ? table.find(names::kAttributes) : std::nullopt;
        if (attributes == std::nullopt || !attributes->is_array()) return error("smart has no list of attributes");
        bool listed[kSmartEntries] = {};
        std::size_t i = 0;
        for (const JsonValue a : attributes->items()) {
            const std::string where = "smart.attributes[" + std::to_string(i++) + "]";
            if (!a.is_object()) {
                error(where + " is not an object");
                continue;
            }
            const std::optional<JsonValue> index = a.find(names::kIndex);
            if (index == std::nullopt || !index->is_unsigned_up_to(kSmartEntries - 1)) {
                error(where + ": index must be 0 to " + std::to_string(kSmartEntries - 1));
                continue;
            }
            unsigned bytes[4] = {};
            bool ok = true;
            const char* const members[4] = {names::kAttribute, names::kInternalId, names::kThreshold,
                                            names::kFlag};
            for (int b = 0; b < 4; ++b) {
                const std::optional<JsonValue> v = a.find(members[b]);
                if (v == std::nullopt || !v->is_unsigned_up_to(0xFF)) {
                    error(where + ": " + members[b] + " must be 0 to 255");
                    ok = false;
                    break;
                }
                bytes[b] = static_cast<unsigned>(v->magnitude());
            }
            if (!ok) continue;
            const auto entry = static_cast<unsigned>(index->magnitude());
            listed[entry] = true;
            listed_entry(entry, bytes);
        }
        unlisted_entries(listed);
    }

    // A listed SMART entry's four bytes, named as the command line writes them.
    void listed_entry(unsigned entry, const unsigned (&bytes)[4]) {
        char text[64];
        std::snprintf(text, sizeof text, "smart_%02u=0x%02x,0x%02x,%u,0x%02x", entry, bytes[0], bytes[1], bytes[2],
                      bytes[3]);
        smart_entry(entry, bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24, text);
    }

    // Every entry a table leaves out is empty.
    void unlisted_entries(const bool (&listed)[kSmartEntries]) {
        for (unsigned entry = 0; entry < kSmartEntries; ++entry) {
            if (listed[entry]) continue;
            char text[32];
            std::snprintf(text, sizeof text, "smart_%02u=empty", entry);
            smart_entry(entry, 0, text);
        }
    }

    void smart_entry(unsigned index, std::uint32_t bytes, const char* text) {
        assign({.text = text, .where = options_.shared_where, .entry = nullptr, .smart_index = index,
                .raw = bytes, .undefined = {}});
    }

    AssignOptions options_;
    std::string prefix_;
    DocumentAssignments result_;
    BoundedMessages messages_;  // result_.errors once read
};

}  // namespace

DocumentAssignments document_assignments(std::string_view json_text, const AssignOptions& options) {
    return Reader(options).read(json_text);
}

}  // namespace velkan
