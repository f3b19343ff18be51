#include "check/check.h"

#include <charconv>

#include "writers/json_text.h"
#include "sections/sections.h"

namespace velkan {

namespace {

// The bytes a field occupies and the bits it reads in each.
struct FieldBytes {
    unsigned size;
    std::uint8_t mask;  // in every byte of a word; in the one byte otherwise
};

constexpr FieldBytes bytes_of(Field field) noexcept {
    if (field.bit_count == 32) return {4, 0xFF};
    return {1, static_cast<std::uint8_t>(((1u << field.bit_count) - 1u) << field.low_bit)};
}

// The sections in report order, each once: the order in which the catalogue
// first names them (its list follows the report, layout 2's settings after
// layout 1's, within sections that are already named).
struct SectionOrder {
    std::array<std::string_view, 32> keys{};
    std::size_t count = 0;
};

SectionOrder section_order() noexcept {
    SectionOrder order;
    for (const CatalogueEntry& e : catalogue()) {
        bool named = false;
        for (std::size_t i = 0; i < order.count; ++i)
            named = named || order.keys[i] == e.section_key;
        if (!named && order.count < order.keys.size()) order.keys[order.count++] = e.section_key;
    }
    return order;
}

std::string_view title_of(std::string_view section_key) noexcept {
    for (const CatalogueEntry& e : catalogue())
        if (e.section_key == section_key) return e.section;
    return {};
}

void append_number(std::string& out, std::uint64_t value) {
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

void append_hex_byte(std::string& out, std::uint64_t value) {
    constexpr char kHex[] = "0123456789abcdef";
    out.append("0x");
    out.push_back(kHex[(value >> 4) & 0xF]);
    out.push_back(kHex[value & 0xF]);
}

// "\n" and the indent of a line at this depth, two blanks a level.
void new_line(std::string& out, unsigned depth) {
    out.push_back('\n');
    out.append(2 * depth, ' ');
}

// "name": as a member of an object at this depth, after a comma unless first.
void member(std::string& out, unsigned depth, std::string_view name, bool first = false) {
    if (!first) out.push_back(',');
    new_line(out, depth);
    append_json_string(out, name);
    out.append(": ");
}

void append_finding_json(std::string& out, const Finding& f, unsigned depth) {
    out.push_back('{');
    member(out, depth + 1, "kind", true);
    append_json_string(out, kind_name(f.kind));
    member(out, depth + 1, "section");
    append_json_string_or_null(out, f.section_key);
    member(out, depth + 1, "section_title");
    append_json_string_or_null(out, f.section);
    member(out, depth + 1, "key");
    const std::string_view key = f.entry != nullptr ? f.entry->setting->key : std::string_view{};
    append_json_string_or_null(out, key);
    member(out, depth + 1, "offset");
    if (f.offset) append_json_number(out, *f.offset);
    else append_json_null(out);
    member(out, depth + 1, "value");
    append_json_number(out, static_cast<std::int64_t>(f.value));
    member(out, depth + 1, "message");
    append_json_string(out, finding_message(f));
    new_line(out, depth);
    out.push_back('}');
}

}  // namespace

std::string_view kind_name(FindingKind kind) noexcept {
    switch (kind) {
        case FindingKind::Length: return "length";
        case FindingKind::Layout: return "layout";
        case FindingKind::UndefinedValue: return "undefined_value";
        case FindingKind::ReservedBits: return "reserved_bits";
    }
    return {};
}

ReadMask read_mask(unsigned layout) noexcept {
    ReadMask mask{};
    for (const CatalogueEntry& e : catalogue()) {
        if (!e.in_layout(layout)) continue;
        const FieldBytes f = bytes_of(e.setting->field);
        for (unsigned i = 0; i < f.size; ++i) mask[e.setting->field.offset + i] |= f.mask;
    }
    // The SMART table is read entry by entry, every byte whole.
    for (unsigned i = 0; i < kSmartEntries * kSmartEntrySize; ++i)
        mask[kSmartTableOffset + i] = 0xFF;
    return mask;
}

std::vector<Finding> check_image(std::string_view image_path, const CduImage& image,
                                 std::size_t bytes_read, std::uint64_t file_length) {
    std::vector<Finding> findings;
    if (file_length != kShortImageLength && file_length != kFullImageLength)
        findings.push_back(
            {image_path, FindingKind::Length, {}, {}, nullptr, std::nullopt, file_length});

    const CatalogueEntry& layout_entry = layout_setting();
    const std::uint32_t layout_value = read_field(image, layout_entry.setting->field);
    const unsigned layout = layout_of(layout_value);
    const ReadMask mask = read_mask(layout);
    if (bytes_read > image.size()) bytes_read = image.size();

    // The bytes the file supplied that have bits set outside what is read;
    // each belongs to the first section that reads it.
    std::vector<std::uint16_t> reserved;
    for (std::size_t at = 0; at < bytes_read; ++at)
        if (mask[at] != 0 && (image[at] & ~mask[at] & 0xFF) != 0)
            reserved.push_back(static_cast<std::uint16_t>(at));
    std::array<std::string_view, kImageSize> owner{};

    const SectionOrder order = section_order();
    for (std::size_t s = 0; s < order.count; ++s) {
        const std::string_view section_key = order.keys[s];
        const std::string_view section = title_of(section_key);
        for (const CatalogueEntry& e : catalogue()) {
            if (e.section_key != section_key || !e.in_layout(layout)) continue;
            const Field field = e.setting->field;
            const FieldBytes f = bytes_of(field);
            for (unsigned i = 0; i < f.size; ++i)
                if (owner[field.offset + i].empty()) owner[field.offset + i] = section_key;
            if (field.offset + f.size > bytes_read) continue;  // not from the file

            const std::uint32_t value = read_field(image, field);
            FindingKind kind;
            if (&e == &layout_entry && layout_of(value) != value)
                kind = FindingKind::Layout;
            else if (e.setting->kind == Kind::Enumerated &&
                     describe(e.setting->descriptions, value) == nullptr)
                kind = FindingKind::UndefinedValue;
            else
                continue;
            findings.push_back({image_path, kind, section_key, section, &e, field.offset, value});
        }
        for (const std::uint16_t at : reserved) {
            if (owner[at] != section_key) continue;
            const unsigned bits = image[at] & ~mask[at] & 0xFFu;
            findings.push_back(
                {image_path, FindingKind::ReservedBits, section_key, section, nullptr, at, bits});
        }
    }
    return findings;
}

std::string finding_message(const Finding& finding) {
    std::string out;
    switch (finding.kind) {
        case FindingKind::Length:
            out.append("length ");
            append_number(out, finding.value);
            out.append(" is neither ");
            append_number(out, kShortImageLength);
            out.append(" nor ");
            append_number(out, kFullImageLength);
            out.append(" bytes");
            break;
        case FindingKind::Layout:
            out.append("layout ");
            append_number(out, finding.value);
            out.append(" is not ");
            for (unsigned layout = 0; layout < kLayouts; ++layout) {
                append_number(out, layout);
                out.append(layout + 2 < kLayouts ? ", " : layout + 2 == kLayouts ? " or " : "");
            }
            break;
        case FindingKind::UndefinedValue:
            out.append("value ");
            append_number(out, finding.value);
            out.append(" is not defined (");
            if (!finding.entry->group.empty()) out.append(finding.entry->group).append(" / ");
            out.append(finding.entry->setting->label).append(")");
            break;
        case FindingKind::ReservedBits:
            out.append("reserved bits ");
            append_hex_byte(out, finding.value);
            out.append(" set in byte ");
            append_number(out, finding.offset.value_or(0));
            break;
    }
    return out;
}

void append_finding_line(std::string& out, const Finding& finding) {
    out.append(finding.image).append(": ");
    if (!finding.section_key.empty()) out.append("[").append(finding.section_key).append("] ");
    if (finding.entry != nullptr) out.append(finding.entry->setting->key).append(": ");
    out.append(finding_message(finding)).push_back('\n');
}

void append_check_json(std::string& out, std::span<const CheckedImage> images) {
    out.push_back('{');
    member(out, 1, "format_version", true);
    append_json_number(out, 1);
    member(out, 1, "images");
    out.push_back('[');
    for (std::size_t i = 0; i < images.size(); ++i) {
        const CheckedImage& image = images[i];
        if (i != 0) out.push_back(',');
        new_line(out, 2);
        out.push_back('{');
        member(out, 3, "file", true);
        append_json_string(out, image.file);
        member(out, 3, "bytes_read");
        append_json_number(out, static_cast<std::int64_t>(image.bytes_read));
        member(out, 3, "length");
        append_json_number(out, static_cast<std::int64_t>(image.length));
        member(out, 3, "findings");
        out.push_back('[');
        for (std::size_t j = 0; j < image.findings.size(); ++j) {
            if (j != 0) out.push_back(',');
            new_line(out, 4);
            append_finding_json(out, image.findings[j], 4);
        }
        if (!image.findings.empty()) new_line(out, 3);
        out.push_back(']');
        new_line(out, 2);
        out.push_back('}');
    }
    if (!images.empty()) new_line(out, 1);
    out.push_back(']');
    new_line(out, 0);
    out.append("}\n");
}

}  // namespace velkan
