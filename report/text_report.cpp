/*
 * Turns the calls of a report into plain text and collects it in one buffer, which goes to the
 * stream when the next piece does not fit or when flush() is called. Both kinds of setting line
 * start with label() and differ only in what follows the number. No write reports its own failure:
 * failed_ remembers it until flush() returns it. A caller therefore has to end with flush(), both
 * to get the last buffered text out and to learn whether the output is complete.
 */
#include "report/text_report.h"

#include <charconv>
#include <cstring>

namespace velkan {

namespace {
constexpr char kHexDigits[] = "0123456789abcdef";
}

// Empties the buffer even after a short write, so lost bytes are not retried and the next text has
// room again.
void TextReport::drain() noexcept {
    if (used_ != 0 && std::fwrite(buffer_, 1, used_, out_) != used_) failed_ = true;
    used_ = 0;
}

// With 4 bytes free, a 4-byte string still fits and a 5-byte string drains the buffer first. A
// string larger than the whole buffer goes straight to the stream, but only after the drain, which
// keeps the output in order.
void TextReport::text(std::string_view s) noexcept {
    if (s.size() > sizeof buffer_ - used_) {
        drain();
        if (s.size() > sizeof buffer_) {
            if (std::fwrite(s.data(), 1, s.size(), out_) != s.size()) failed_ = true;
            return;
        }
    }
    std::memcpy(buffer_ + used_, s.data(), s.size());
    used_ += s.size();
}

// ferror() also catches an error the stream recorded earlier. Nothing clears failed_, so after one
// failure each later call returns false too.
bool TextReport::flush() noexcept {
    drain();
    if (std::fflush(out_) != 0 || std::ferror(out_)) failed_ = true;
    return !failed_;
}

void TextReport::heading(const Heading& heading) { text(heading.text); }

// The 96 bytes must hold the padded label, two separator characters and up to 11 characters for
// the value (-2147483648), so label_width may be at most 83.
void TextReport::label(const Setting& setting, unsigned label_width,
                       std::int32_t value) noexcept {
    // Labels never exceed their width (the tables are checked when built),
    // so the padding is never negative.
    char line[96];
    char* p = line;
    std::memcpy(p, setting.label.data(), setting.label.size());
    p += setting.label.size();
    const std::size_t pad = label_width - setting.label.size();
    std::memset(p, ' ', pad);
    p += pad;
    *p++ = ':';
    *p++ = ' ';
    // to_chars writes no terminating zero; the returned end pointer gives the length.
    p = std::to_chars(p, line + sizeof line, value).ptr;
    text(std::string_view(line, static_cast<std::size_t>(p - line)));
}

void TextReport::numeric_line(const Setting& setting, unsigned label_width, std::int32_t value) {
    label(setting, label_width, value);
    put('\n');
}

void TextReport::enumerated_line(const Setting& setting, unsigned label_width,
                                 std::int32_t value, const Description* description) {
    label(setting, label_width, value);
    if (description == nullptr) {
        put('\n');
        return;
    }
    // Only the opening parenthesis depends on the wrap. The closing one is always written, so
    // ClosingOnly gives "10 Crypto erase only)" in place of "10 (Crypto erase only)".
    text(description->wrap == Wrap::Parentheses ? " (" : " ");
    text(description->text);
    text(")\n");
}

void TextReport::smart_attributes(std::span<const SmartAttribute> defined) {
    if (defined.empty()) {
        text("CDU Smart settings: default\n");
        return;
    }
    // The summary line needs 40 characters plus the digits of the count, and a table row needs 25.
    // The helpers below do not check for room, so longer texts need a larger array.
    char line[64];
    char* p = line;
    const auto flush_line = [&] {
        text(std::string_view(line, static_cast<std::size_t>(p - line)));
        p = line;
    };
    const auto hex = [&](std::uint8_t v) {
        *p++ = '0';
        *p++ = 'x';
        *p++ = kHexDigits[v >> 4];
        *p++ = kHexDigits[v & 0xF];
    };
    const auto literal = [&](std::string_view s) {
        std::memcpy(p, s.data(), s.size());
        p += s.size();
    };

    literal("CDU Smart settings: defined ");
    p = std::to_chars(p, line + sizeof line, defined.size()).ptr;
    literal(" attributes\n");
    flush_line();
    text("## Attr IntId Tresh Flag\n");

    // The index is printed as two digits, 7 as 07, which works up to 99.
    for (const SmartAttribute& a : defined) {
        *p++ = static_cast<char>('0' + a.index / 10);
        *p++ = static_cast<char>('0' + a.index % 10);
        *p++ = ' ';
        hex(a.attribute);
        literal("  ");
        hex(a.internal_id);
        literal("  ");
        // The threshold is right-aligned in four columns.
        char digits[3];
        const char* end = std::to_chars(digits, digits + sizeof digits, a.threshold).ptr;
        const std::size_t n = static_cast<std::size_t>(end - digits);
        // A threshold of 50 has n = 2 and gets two spaces; one of 100 gets a single space.
        std::memset(p, ' ', 4 - n);
        p += 4 - n;
        std::memcpy(p, digits, n);
        p += n;
        *p++ = ' ';
        hex(a.flag);
        *p++ = '\n';
        flush_line();
    }
}

}  // namespace velkan
