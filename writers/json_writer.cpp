#include "writers/json_writer.h"

#include <cstdint>
#include <cstring>

namespace velkan {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// Bytes that stand for themselves in a JSON string: printable ASCII but for
// the quote and the backslash.
struct PlainBytes {
    bool plain[256] = {};
    constexpr PlainBytes() {
        for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
    }
};
constexpr PlainBytes kPlain;

// Whether all eight bytes at p are plain, tested at once: no byte has its top
// bit set, is below 0x20, or equals a quote or a backslash. (Each test may
// also flag a byte above one that truly matches, never a word without one.)
inline bool plain_word(const unsigned char* p) noexcept {
    constexpr std::uint64_t kOnes = 0x0101010101010101u, kHigh = 0x8080808080808080u;
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    const auto zero_byte = [](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
    const std::uint64_t special = (w & kHigh) | ((w - 0x20 * kOnes) & ~w & kHigh) |
                                  zero_byte(w ^ ('"' * kOnes)) | zero_byte(w ^ ('\\' * kOnes));
    return special == 0;
}

}  // namespace

char* escape_json(char* out, std::string_view text) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* const end = p + text.size();
    while (p < end) {
        // Plain bytes, the whole of most texts, go eight at a time; the last
        // few with the eight that end the text, when those are all plain
        // and the ones before them here were copied as they are.
        const unsigned char* const run = p;
        while (end - p >= 8 && plain_word(p)) {
            std::memcpy(out, p, 8);
            out += 8;
            p += 8;
        }
        if (p != end && end - p < 8 && end - run >= 8 && plain_word(end - 8)) {
            std::memcpy(out - (p - (end - 8)), end - 8, 8);
            out += end - p;
            break;
        }
        while (p < end && kPlain.plain[*p]) *out++ = static_cast<char>(*p++);
        if (p == end) break;
        const unsigned char c = *p;
        if (c >= 0x80) {
            // One replacement stands for each maximal subpart.
            const Utf8Sequence sequence = utf8_sequence(p, end);
            if (sequence.valid) {
                std::memcpy(out, p, sequence.length);
                out += sequence.length;
            } else {
                std::memcpy(out, kReplacement, 3);
                out += 3;
            }
            p += sequence.length;
            continue;
        }
        char letter = 0;  // of a short escape
        switch (c) {
            case '"': letter = '"'; break;
            case '\\': letter = '\\'; break;
            case '\b': letter = 'b'; break;
            case '\f': letter = 'f'; break;
            case '\n': letter = 'n'; break;
            case '\r': letter = 'r'; break;
            case '\t': letter = 't'; break;
            default: break;
        }
        if (letter != 0) {
            *out++ = '\\';
            *out++ = letter;
        } else {
            out = put_unicode_escape(out, c);
        }
        ++p;
    }
    return out;
}

char* write_json_string_value(char* out, std::string_view text) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* const end = p + text.size();
    while (p < end) {
        if (*p < 0x80) {
            *out++ = static_cast<char>(*p++);
            continue;
        }
        const Utf8Sequence sequence = utf8_sequence(p, end);
        if (!sequence.valid) {
            std::memcpy(out, kReplacement, 3);
            out += 3;
        } else {
            std::memcpy(out, p, sequence.length);
            out += sequence.length;
        }
        p += sequence.length;
    }
    return out;
}

void JsonWriter::string(std::string_view text) noexcept {
    separate();
    buffer_.put('"');
    // Escaping can make each byte six; long texts go through in parts. A
    // part ends before a byte that is no continuation byte, or after three
    // of them: either way between two sequences (a sequence has at most
    // three bytes after its first, all continuation bytes), so the parts
    // are escaped as the whole text would be.
    while (!text.empty()) {
        std::size_t n = text.size() < kStringPart ? text.size() : kStringPart;
        while (n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80 &&
               n < kStringPart + 3)
            ++n;
        buffer_.commit(escape_json(buffer_.claim(6 * n), {text.data(), n}));
        text.remove_prefix(n);
    }
    buffer_.put('"');
}

void JsonWriter::plain_string(std::string_view text) noexcept {
    if (text.size() > kStringPart) [[unlikely]] {  // more than the writer claims at once
        separate();
        buffer_.put('"');
        buffer_.put(text);
        buffer_.put('"');
        return;
    }
    char* p = separator(buffer_.claim(kSeparatorRoom + text.size() + 2));
    *p++ = '"';
    if (!text.empty()) std::memcpy(p, text.data(), text.size());
    p += text.size();
    *p++ = '"';
    buffer_.commit(p);
}

void JsonWriter::long_key(const char* name, std::size_t n) noexcept {
    separate();
    buffer_.put('"');
    buffer_.put({name, n});
    buffer_.put(layout_ == Layout::Indented ? std::string_view("\": ") : std::string_view("\":"));
    after_key_ = true;
}

void JsonWriter::boolean(bool value) noexcept {
    separate();
    buffer_.put(value ? std::string_view("true") : std::string_view("false"));
}

void JsonWriter::null() noexcept {
    separate();
    buffer_.put(std::string_view("null"));
}

}  // namespace velkan
