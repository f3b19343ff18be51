#include "check/check.h"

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

// What the check of an image in one layout goes through, section by
// section in report order: the settings the layout prints and the bytes
// that may hold reserved bits (bytes settings read only in part), each in
// the first section that reads it, by offset. Made once for each layout.
struct SectionPlan {
    const CatalogueSection* section;
    std::vector<const CatalogueEntry*> settings;
    std::vector<std::uint16_t> partly_read;
};

struct LayoutPlan {
    ReadMask mask;
    std::vector<SectionPlan> sections;
};

LayoutPlan plan_layout(unsigned layout) {
    LayoutPlan plan{read_mask(layout), {}};
    // The section (by its place in plan.sections) that first reads each byte.
    constexpr std::uint8_t kNoSection = 0xFF;
    static_assert(kCatalogueSectionCapacity < kNoSection);
    std::array<std::uint8_t, kImageSize> owner;
    owner.fill(kNoSection);
    for (const CatalogueSection& section : catalogue_sections()) {
        const auto index = static_cast<std::uint8_t>(plan.sections.size());
        SectionPlan& s = plan.sections.emplace_back(SectionPlan{&section, {}, {}});
        for (const CatalogueEntry& e : section.entries) {
            if (!e.in_layout(layout)) continue;
            s.settings.push_back(&e);
            const Field field = e.setting->field;
            for (unsigned i = 0; i < bytes_of(field).size; ++i)
                if (owner[field.offset + i] == kNoSection) owner[field.offset + i] = index;
        }
    }
    for (std::size_t at = 0; at < kImageSize; ++at)
        if (owner[at] != kNoSection && plan.mask[at] != 0xFF)
            plan.sections[owner[at]].partly_read.push_back(static_cast<std::uint16_t>(at));
    return plan;
}

const LayoutPlan& plan_of(unsigned layout) {
    static const LayoutPlan plans[kLayouts] = {plan_layout(0), plan_layout(1), plan_layout(2)};
    return plans[layout];
}

void append_number(std::string& out, std::uint64_t value) {
    append_json_number(out, static_cast<std::int64_t>(value));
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

// The finding's message as a JSON string. It is written in place; only a
// message that needs escaping (none of the tables' labels do) is escaped.
void append_message_json(std::string& out, const Finding& f) {
    out.push_back('"');
    const std::size_t start = out.size();
    append_finding_message(out, f);
    bool plain = true;
    for (std::size_t i = start; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        plain = plain && c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
    }
    if (plain) {
        out.push_back('"');
        return;
    }
    const std::string message = out.substr(start);
    out.resize(start - 1);
    append_json_string(out, message);
}

void append_finding_json(std::string& out, const Finding& f, unsigned depth) {
    out.push_back('{');
    member(out, depth + 1, "kind", true);
    append_json_string(out, kind_name(f.kind));
    member(out, depth + 1, "section_key");
    append_json_string_or_null(out, f.section_key);
    member(out, depth + 1, "section_title");
    append_json_string_or_null(out, f.section_title);
    member(out, depth + 1, "key");
    append_json_string_or_null(out, f.entry != nullptr ? f.entry->setting->key : std::string_view{});
    member(out, depth + 1, "label");
    append_json_string_or_null(out, f.entry != nullptr ? f.entry->setting->label : std::string_view{});
    member(out, depth + 1, "offset");
    if (f.offset) append_json_number(out, *f.offset);
    else append_json_null(out);
    member(out, depth + 1, "value");
    append_json_number(out, static_cast<std::int64_t>(f.value));
    member(out, depth + 1, "message");
    append_message_json(out, f);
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

void check_image(std::string_view image_path, const CduImage& image, std::size_t bytes_read,
                 std::uint64_t file_length, std::vector<Finding>& findings) {
    findings.clear();
    if (file_length != kShortImageLength && file_length != kFullImageLength)
        findings.push_back(
            {image_path, FindingKind::Length, {}, {}, nullptr, std::nullopt, file_length});

    const CatalogueEntry& layout_entry = layout_setting();
    const LayoutPlan& plan = plan_of(layout_of(read_field(image, layout_entry.setting->field)));
    if (bytes_read > image.size()) bytes_read = image.size();

    for (const SectionPlan& s : plan.sections) {
        const std::string_view key = s.section->key;
        const std::string_view title = s.section->title;
        for (const CatalogueEntry* e : s.settings) {
            const Field field = e->setting->field;
            if (field.offset + bytes_of(field).size > bytes_read) continue;  // not from the file
            const std::uint32_t value = read_field(image, field);
            FindingKind kind;
            if (e == &layout_entry && layout_of(value) != value)
                kind = FindingKind::Layout;
            else if (e->setting->kind == Kind::Enumerated &&
                     describe(e->setting->descriptions, value) == nullptr)
                kind = FindingKind::UndefinedValue;
            else
                continue;
            findings.push_back({image_path, kind, key, title, e, field.offset, value});
        }
        for (const std::uint16_t at : s.partly_read) {
            if (at >= bytes_read) break;
            const unsigned bits = image[at] & ~plan.mask[at] & 0xFFu;
            if (bits != 0)
                findings.push_back(
                    {image_path, FindingKind::ReservedBits, key, title, nullptr, at, bits});
        }
    }
}

std::vector<Finding> check_image(std::string_view image_path, const CduImage& image,
                                 std::size_t bytes_read, std::uint64_t file_length) {
    std::vector<Finding> findings;
    check_image(image_path, image, bytes_read, file_length, findings);
    return findings;
}

void append_finding_message(std::string& out, const Finding& finding) {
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
}

std::string finding_message(const Finding& finding) {
    std::string out;
    append_finding_message(out, finding);
    return out;
}

void append_finding_line(std::string& out, const Finding& finding) {
    out.append(finding.image).append(": ");
    if (!finding.section_key.empty()) out.append("[").append(finding.section_key).append("] ");
    if (finding.entry != nullptr) out.append(finding.entry->setting->key).append(": ");
    append_finding_message(out, finding);
    out.push_back('\n');
}

void append_check_json_begin(std::string& out) {
    out.push_back('{');
    member(out, 1, "format_version", true);
    append_json_number(out, kFindingsFormatVersion);
    member(out, 1, "images");
    out.push_back('[');
}

void append_checked_image_json(std::string& out, const CheckedImage& image, bool first) {
    if (!first) out.push_back(',');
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

void append_check_json_end(std::string& out, bool any) {
    if (any) new_line(out, 1);
    out.push_back(']');
    new_line(out, 0);
    out.append("}\n");
}

void append_check_json(std::string& out, std::span<const CheckedImage> images) {
    append_check_json_begin(out);
    for (std::size_t i = 0; i < images.size(); ++i) append_checked_image_json(out, images[i], i == 0);
    append_check_json_end(out, !images.empty());
}

}  // namespace velkan
