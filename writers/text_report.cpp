#include "writers/text_report.h"

#include <cstring>

#include "writers/text.h"

namespace velkan {

namespace {
// Blanks for the widest label, then the colon that follows it. Copying the
// whole run and then the label over its start pads any label in two copies.
constexpr char kPadding[kMaxLabelWidth + 2] = {
#define VELKAN_TEN ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '
    VELKAN_TEN, VELKAN_TEN, VELKAN_TEN, VELKAN_TEN, VELKAN_TEN, VELKAN_TEN, VELKAN_TEN, ':', ' ',
#undef VELKAN_TEN
};
static_assert(kMaxLabelWidth == 70, "kPadding holds seventy blanks");

}  // namespace

void TextReport::text(std::string_view s) noexcept { buffer_.put(s); }

void TextReport::heading(const Heading& heading) { text(heading.text); }

char* TextReport::label(char* p, const Setting& setting, unsigned label_width,
                        std::int32_t value) noexcept {
    static_assert(kMaxLine >= sizeof kPadding + kDecimalRoom, "a line has room for put_decimal after its label");
    // The run of blanks is copied whole, the label over its start, and the
    // colon put after the width; labels never exceed their width.
    std::memcpy(p, kPadding, sizeof kPadding);
    std::memcpy(p, setting.label.data(), setting.label.size());
    p[label_width] = ':';
    p[label_width + 1] = ' ';
    p += label_width + 2;
    return put_decimal(p, value);
}

void TextReport::numeric_line(const Setting& setting, unsigned label_width, std::int32_t value) {
    char* p = label(reserve(), setting, label_width, value);
    *p++ = '\n';
    commit(p);
}

void TextReport::enumerated_line(const Setting& setting, unsigned label_width,
                                 std::int32_t value, const Description* description) {
    char* p = label(reserve(), setting, label_width, value);
    if (description != nullptr) {
        *p++ = ' ';
        if (description->wrap == Wrap::Parentheses) *p++ = '(';
        p = put_text(p, description->text);
        *p++ = ')';
    }
    *p++ = '\n';
    commit(p);
}

void TextReport::smart_attributes(std::span<const SmartAttribute> defined) {
    if (defined.empty()) {
        text("CDU Smart settings: default\n");
        return;
    }
    char* p = put_text(reserve(), "CDU Smart settings: defined ");
    p = put_decimal(p, static_cast<std::int64_t>(defined.size()));
    p = put_text(p, " attributes\n## Attr IntId Tresh Flag\n");
    commit(p);

    for (const SmartAttribute& a : defined) {
        p = reserve();
        *p++ = static_cast<char>('0' + a.index / 10);
        *p++ = static_cast<char>('0' + a.index % 10);
        *p++ = ' ';
        p = put_hex_byte(p, a.attribute);
        p = put_text(p, "  ");
        p = put_hex_byte(p, a.internal_id);
        // Two blanks, then the threshold right-aligned in four columns.
        std::memcpy(p, "      ", 6);
        const unsigned t = a.threshold;
        const int digits = t >= 100 ? 3 : t >= 10 ? 2 : 1;
        put_decimal(p + 6 - digits, t);  // what it writes past the digits is written over
        p += 6;
        *p++ = ' ';
        p = put_hex_byte(p, a.flag);
        *p++ = '\n';
        commit(p);
    }
}

}  // namespace velkan
