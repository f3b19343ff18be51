#include "writers/settings_text.h"

#include <cstring>

#include "model/catalogue.h"
#include "model/report.h"
#include "writers/json_writer.h"
#include "writers/text.h"

namespace velkan {

namespace {

constexpr std::string_view kRawPrefix = "raw:";
constexpr std::string_view kHeader = "# CDU image settings (velkan-set --from-file reads them)\n";
constexpr std::string_view kSmartHeading = "\n# SMART attributes: attribute, internal id, threshold, flag\n";
constexpr std::string_view kUnreadHeading =
    "\n# Bits that no setting of this layout reads, in hex from the byte named\n";
// Where a setting's comment starts, unless its assignment is longer.
constexpr std::size_t kCommentColumn = 48;
constexpr std::size_t kCommentGap = 2;

bool is_blank(char c) noexcept { return c == ' ' || c == '\t'; }
bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
char lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether the text, its blanks left out and a plus sign before it allowed,
// is the number in decimal: what velkan-set takes a bare number to be
// ambiguous with ("+3" for 3).
bool reads_as(std::string_view text, std::uint64_t number) noexcept {
    std::size_t i = 0;
    while (i < text.size() && is_blank(text[i])) ++i;
    if (i < text.size() && text[i] == '+') ++i;
    std::uint64_t value = 0;
    bool digits = false;
    for (; i < text.size(); ++i) {
        if (is_blank(text[i])) continue;
        if (!is_digit(text[i])) return false;
        if (value > (~std::uint64_t{0} - 9) / 10) return false;  // too long for the number
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
        digits = true;
    }
    return digits && value == number;
}

// Whether velkan-set reads the text back as this description and no
// other: not a number nor raw:, not empty, without blanks at its ends
// (the reader trims them) or a '#' after a blank (a comment), and the
// first description written so.
bool names_alone(Descriptions descriptions, const Description& d) noexcept {
    const std::string_view t = d.text;
    if (t.empty() || is_blank(t.front()) || is_blank(t.back())) return false;
    if (t.size() >= kRawPrefix.size()) {
        bool raw = true;
        for (std::size_t i = 0; i < kRawPrefix.size(); ++i) raw &= lower(t[i]) == kRawPrefix[i];
        if (raw) return false;
    }
    bool number = true;
    const bool hex = t.size() > 2 && t[0] == '0' && lower(t[1]) == 'x';
    for (std::size_t i = hex ? 2 : 0; i < t.size(); ++i)
        number &= is_digit(t[i]) || (hex && lower(t[i]) >= 'a' && lower(t[i]) <= 'f');
    if (number) return false;
    for (std::size_t i = 1; i < t.size(); ++i)
        if (t[i] == '#' && is_blank(t[i - 1])) return false;
    for (const Description& other : descriptions)
        if (other.text == t) return &other == &d;
    return false;
}

char* put_smart_entry(char* p, const CduImage& image, unsigned index) noexcept {
    if (!smart_entry_defined(image, index)) return put_text(p, "empty");
    const SmartAttribute e = smart_entry(image, index);
    const auto hex = [&](std::uint8_t byte) {
        p = put_text(p, "0x");
        p = put_hex_digits(p, byte);
    };
    hex(e.attribute);
    *p++ = ',';
    hex(e.internal_id);
    *p++ = ',';
    p = put_decimal(p, e.threshold);
    *p++ = ',';
    hex(e.flag);
    return p;
}

// "smart_07", "unread_0016": a key and a number of at least two or four digits.
char* put_numbered_key(char* p, std::string_view prefix, std::size_t number, unsigned digits) noexcept {
    p = put_text(p, prefix);
    char text[24];
    unsigned n = 0;
    do {
        text[n++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    while (n < digits) text[n++] = '0';
    while (n > 0) *p++ = text[--n];
    return p;
}

// A comment line with the section's title and, within a group, the group's.
void put_heading(OutputBuffer& out, const CatalogueEntry& entry) noexcept {
    out.put("\n# ");
    out.put(entry.section);
    if (!entry.group.empty()) {
        out.put(" / ");
        out.put(entry.group);
    }
    out.put('\n');
}

void put_setting(OutputBuffer& out, const Setting& s, const CduImage& image) noexcept {
    char* const start = out.claim(s.key.size() + 1 + kMaxSettingValue + kCommentColumn + 2 + s.label.size() + 1);
    char* p = put_text(start, s.key);
    *p++ = '=';
    p = put_setting_value(p, s, read_field(image, s.field));
    const auto used = static_cast<std::size_t>(p - start);
    const std::size_t gap = used + kCommentGap < kCommentColumn ? kCommentColumn - used : kCommentGap;
    std::memset(p, ' ', gap);
    p += gap;
    p = put_text(p, "# ");
    p = put_text(p, s.label);
    *p++ = '\n';
    out.commit(p);
}

}  // namespace

char* put_setting_value(char* p, const Setting& setting, std::uint32_t raw) noexcept {
    if (setting.kind == Kind::Numeric) return put_decimal(p, reported_value(raw));
    const Descriptions descriptions = setting.descriptions;
    const Description* d = describe(descriptions, raw);
    if (d != nullptr && names_alone(descriptions, *d)) return put_text(p, d->text);
    // A setting of quantities takes no bare number, and a bare number that
    // another value's description also reads as would be refused as
    // ambiguous: raw: says it is the number.
    if (takes_quantities(setting)) return put_decimal(put_text(p, kRawPrefix), reported_value(raw));
    for (const Description& other : descriptions)
        if (other.value != raw && reads_as(other.text, raw)) {
            p = put_text(p, kRawPrefix);
            break;
        }
    return put_decimal(p, reported_value(raw));
}

void write_settings_text(OutputBuffer& out, const CduImage& image, std::size_t length,
                         std::span<const std::uint8_t> tail) noexcept {
    out.put(kHeader);
    char* p = put_text(out.claim(kLengthKey.size() + 24 + 1), kLengthKey);
    *p++ = '=';
    p = put_decimal(p, static_cast<std::int64_t>(length));
    *p++ = '\n';
    out.commit(p);

    const unsigned layout = image_layout(image);
    const CatalogueEntry* previous = nullptr;
    for (const CatalogueEntry& entry : catalogue()) {
        if (!entry.in_layout(layout)) continue;
        if (previous == nullptr || previous->section_key != entry.section_key || previous->group_key != entry.group_key)
            put_heading(out, entry);
        previous = &entry;
        put_setting(out, *entry.setting, image);
    }

    out.put(kSmartHeading);
    for (unsigned i = 0; i < kSmartEntries; ++i) {
        p = put_numbered_key(out.claim(32), "smart_", i, 2);
        *p++ = '=';
        p = put_smart_entry(p, image, i);
        *p++ = '\n';
        out.commit(p);
    }

    const ReadMask& read = layout_read_mask(layout);
    const auto unread = [&](std::size_t at) -> std::uint8_t {
        if (at >= kImageSize) return tail[at - kImageSize];
        return static_cast<std::uint8_t>(image[at] & ~read[at]);
    };
    bool headed = false;
    for (std::size_t row = 0; row < length; row += kUnreadRow) {
        const std::size_t end = row + kUnreadRow < length ? row + kUnreadRow : length;
        std::size_t last = row;
        for (std::size_t at = row; at < end; ++at)
            if (unread(at) != 0) last = at + 1;
        if (last == row) continue;
        if (!headed) out.put(kUnreadHeading);
        headed = true;
        p = put_numbered_key(out.claim(kUnreadPrefix.size() + 24 + 1 + 2 * kUnreadRow + 1), kUnreadPrefix, row, 4);
        *p++ = '=';
        for (std::size_t at = row; at < last; ++at) p = put_hex_digits(p, unread(at));
        *p++ = '\n';
        out.commit(p);
    }
}

}  // namespace velkan
