/*
 * Builds JSON text in a fixed buffer and hands it to a stream in large writes. A value first gets
 * its separator, then its text is placed at used_, with room reserved before the bytes are copied.
 * open() and close() track nesting in depth_ and has_members_, which close() uses to choose its
 * line break, so the two must be called in pairs. A short write is remembered in failed_ and told
 * by flush().
 */
#include "report/json_writer.h"

#include <charconv>
#include <cstring>

namespace velkan {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// The length of the valid UTF-8 sequence that starts at p (a byte of 0x80 or
// more), or 0 when the byte starts none.
std::size_t utf8_sequence(const unsigned char* p, const unsigned char* end) noexcept {
    const unsigned char lead = p[0];
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    // Leads start at 0xC2 because 0xC0 and 0xC1 could only begin overlong two-byte forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;       // no overlong forms
        else if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        else if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    // Checked before p[1] is read, so a sequence cut off by the end of the text is rejected
    // without reading past it.
    if (static_cast<std::size_t>(end - p) < length) return 0;
    if (p[1] < low || p[1] > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF) return 0;
    return length;
}

// Bytes that stand for themselves in a JSON string: printable ASCII but for
// the quote and the backslash.
struct PlainBytes {
    // Bytes from 0x80 up stay false, which ends a plain run and sends them to the UTF-8 check.
    bool plain[256] = {};
    constexpr PlainBytes() {
        for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
    }
};
constexpr PlainBytes kPlain;

}  // namespace

char* escape_json(char* out, std::string_view text) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* const end = p + text.size();
    while (p < end) {
        // Runs of plain bytes, the whole of most texts, are copied at once.
        const unsigned char* run = p;
        while (p < end && kPlain.plain[*p]) ++p;
        if (p != run) {
            std::memcpy(out, run, static_cast<std::size_t>(p - run));
            out += p - run;
            if (p == end) break;
        }
        const unsigned char c = *p;
        if (c >= 0x80) {
            const std::size_t length = utf8_sequence(p, end);
            if (length == 0) {
                // Only one byte is skipped, so each byte of a broken sequence gets its own
                // replacement: E2 82 at the end of the text gives two.
                std::memcpy(out, kReplacement, 3);
                out += 3;
                ++p;
            } else {
                std::memcpy(out, p, length);
                out += length;
                p += length;
            }
            continue;
        }
        *out++ = '\\';
        switch (c) {
            case '"': *out++ = '"'; break;
            case '\\': *out++ = '\\'; break;
            case '\b': *out++ = 'b'; break;
            case '\f': *out++ = 'f'; break;
            case '\n': *out++ = 'n'; break;
            case '\r': *out++ = 'r'; break;
            case '\t': *out++ = 't'; break;
            default:
                *out++ = 'u';
                *out++ = '0';
                *out++ = '0';
                *out++ = kHexDigits[c >> 4];
                *out++ = kHexDigits[c & 0xF];
        }
        ++p;
    }
    return out;
}

// Empties the buffer even when the write fails, so later text still finds room; the lost bytes
// show only in failed_, which stays set until restart().
void JsonWriter::drain() noexcept {
    if (used_ == 0) return;
    if (out_ == nullptr || std::fwrite(buffer_, 1, used_, out_) != used_) failed_ = true;
    used_ = 0;
}

// Buffered text is dropped, not written, so flush() must come first if it is wanted.
void JsonWriter::restart(std::FILE* out, Layout layout) noexcept {
    out_ = out;
    layout_ = layout;
    failed_ = false;
    after_key_ = false;
    depth_ = 0;
    used_ = 0;
}

bool JsonWriter::flush() noexcept {
    drain();
    return !failed_;
}

void JsonWriter::put(std::string_view text) noexcept {
    if (text.empty()) return;  // an empty view may have no data to copy from
    if (text.size() > sizeof buffer_ - used_) {
        drain();
        // The buffer has just been drained, so writing directly keeps the text in order.
        if (text.size() > sizeof buffer_) {
            if (out_ == nullptr || std::fwrite(text.data(), 1, text.size(), out_) != text.size()) failed_ = true;
            return;
        }
    }
    std::memcpy(buffer_ + used_, text.data(), text.size());
    used_ += text.size();
}

void JsonWriter::newline_and_indent(unsigned depth) noexcept {
    // One newline and two spaces a level: depth 2 takes 5 bytes.
    const std::size_t n = 1 + 2 * static_cast<std::size_t>(depth);
    reserve(n);
    buffer_[used_] = '\n';
    std::memset(buffer_ + used_ + 1, ' ', n - 1);
    used_ += n;
}

void JsonWriter::separate() noexcept {
    reserve(kSeparatorRoom);
    used_ = static_cast<std::size_t>(separator(buffer_ + used_) - buffer_);
}

void JsonWriter::open(char bracket) noexcept {
    separate();
    put(bracket);
    // Levels beyond kMaxDepth are still counted, so close() finds its way back, but have no flag.
    if (depth_ < kMaxDepth) has_members_[depth_] = false;
    ++depth_;
}

void JsonWriter::close(char bracket) noexcept {
    // Lowered first, so that depth_ selects the flag open() cleared for this container and the
    // bracket lines up with the parent's indent. While that flag is false the bracket follows with
    // no line break.
    --depth_;
    if (layout_ == Layout::Indented && depth_ < kMaxDepth && has_members_[depth_])
        newline_and_indent(depth_);
    put(bracket);
}

void JsonWriter::string(std::string_view text) noexcept {
    separate();
    put('"');
    // Escaping can make each byte six; long texts go through in pieces, each
    // ending at a whole UTF-8 sequence (one may run up to three bytes past).
    constexpr std::size_t kPiece = 4096;
    while (!text.empty()) {
        std::size_t n = text.size() < kPiece ? text.size() : kPiece;
        while (n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80 &&
               n < kPiece + 3)
            ++n;
        // Room for the worst case, since escape_json() does no checking. The longest piece, 4099
        // bytes, asks for 24594.
        reserve(6 * n);
        used_ = static_cast<std::size_t>(escape_json(buffer_ + used_, text.substr(0, n)) - buffer_);
        text.remove_prefix(n);
    }
    put('"');
}

void JsonWriter::plain_string(std::string_view text) noexcept {
    // The text is copied unescaped and in one go, so it must need no escaping and fit the buffer
    // together with its separator and quotes.
    reserve(kSeparatorRoom + text.size() + 2);
    char* p = separator(buffer_ + used_);
    *p++ = '"';
    if (!text.empty()) std::memcpy(p, text.data(), text.size());
    p += text.size();
    *p++ = '"';
    used_ = static_cast<std::size_t>(p - buffer_);
}

void JsonWriter::number(std::int64_t value) noexcept {
    // The longest value, -9223372036854775808, takes exactly 20 characters.
    reserve(kSeparatorRoom + 20);
    char* p = separator(buffer_ + used_);
    used_ = static_cast<std::size_t>(std::to_chars(p, p + 20, value).ptr - buffer_);
}

void JsonWriter::boolean(bool value) noexcept {
    separate();
    put(value ? std::string_view("true") : std::string_view("false"));
}

void JsonWriter::null() noexcept {
    separate();
    put(std::string_view("null"));
}

// The newline may stay in the buffer; flush() is still needed to write it out.
void JsonWriter::end_document() noexcept { put('\n'); }

}  // namespace velkan
