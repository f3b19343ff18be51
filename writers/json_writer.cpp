#include "writers/json_writer.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace velkan {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// The length of the well-formed UTF-8 sequence that starts at p (a byte of
// 0x80 or more), or 0 when there is none; then *invalid is how many bytes one
// replacement stands for: the longest start of a well-formed sequence, at
// least one byte (the "maximal subpart" most decoders replace).
std::size_t utf8_sequence(const unsigned char* p, const unsigned char* end,
                          std::size_t* invalid) noexcept {
    const unsigned char lead = p[0];
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;        // no overlong forms
        else if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;        // no overlong forms
        else if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        *invalid = 1;
        return 0;
    }
    const auto available = static_cast<std::size_t>(end - p);
    std::size_t i = 1;
    for (; i < length && i < available; ++i) {
        const unsigned char b = p[i];
        if (i == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xBF)) break;
    }
    if (i == length) return length;
    *invalid = i;
    return 0;
}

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
            std::size_t invalid = 0;
            const std::size_t length = utf8_sequence(p, end, &invalid);
            if (length == 0) {
                std::memcpy(out, kReplacement, 3);
                out += 3;
                p += invalid;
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

char* write_json_string_value(char* out, std::string_view text) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* const end = p + text.size();
    while (p < end) {
        if (*p < 0x80) {
            *out++ = static_cast<char>(*p++);
            continue;
        }
        std::size_t invalid = 0;
        const std::size_t length = utf8_sequence(p, end, &invalid);
        if (length == 0) {
            std::memcpy(out, kReplacement, 3);
            out += 3;
            p += invalid;
        } else {
            std::memcpy(out, p, length);
            out += length;
            p += length;
        }
    }
    return out;
}

void JsonWriter::string(std::string_view text) noexcept {
    separate();
    buffer_.put('"');
    // Escaping can make each byte six; long texts go through in parts, each
    // ending at a whole UTF-8 sequence (one may run up to three bytes past).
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

namespace {

// The decimal digits of a pair of digits, for each of 0 to 99.
struct DigitPairs {
    char text[200] = {};
    constexpr DigitPairs() {
        for (unsigned v = 0; v < 100; ++v) {
            text[2 * v] = static_cast<char>('0' + v / 10);
            text[2 * v + 1] = static_cast<char>('0' + v % 10);
        }
    }
};
constexpr DigitPairs kDigitPairs;

constexpr std::uint32_t kPowersOfTen[] = {1,      10,      100,      1000,      10000,
                                          100000, 1000000, 10000000, 100000000, 1000000000};

// How many decimal digits v has: from its bit width, as 1233 / 4096 is a
// little more than log10(2), corrected by one comparison.
constexpr unsigned decimal_digits(std::uint32_t v) noexcept {
    v |= 1;  // the same count, and 0 has a digit too
    const unsigned t = static_cast<unsigned>(std::bit_width(v)) * 1233 >> 12;
    return t + 1 - (v < kPowersOfTen[t]);
}
static_assert([] {
    for (unsigned t = 1; t < 10; ++t)
        if (decimal_digits(kPowersOfTen[t] - 1) != t || decimal_digits(kPowersOfTen[t]) != t + 1) return false;
    return decimal_digits(0) == 1 && decimal_digits(UINT32_MAX) == 10;
}());

// The digits of a 32-bit number (a setting's word, at most ten digits), all
// made two at a time with no loop, and the ones that count copied as one
// block of 16 bytes: the room at p runs that far on.
char* put_word(char* p, std::uint32_t v) noexcept {
    char digits[32];
    const auto pair = [&](unsigned at, std::uint32_t two) {
        std::memcpy(digits + at, kDigitPairs.text + 2 * two, 2);
    };
    const std::uint32_t low = v % 100000000, middle = low / 10000, last = low % 10000;
    pair(0, v / 100000000);
    pair(2, middle / 100);
    pair(4, middle % 100);
    pair(6, last / 100);
    pair(8, last % 100);
    const unsigned n = decimal_digits(v);
    std::memcpy(p, digits + 10 - n, 16);
    return p + n;
}

}  // namespace

char* JsonWriter::digits(char* p, std::int64_t value) noexcept {
    const auto as_unsigned = static_cast<std::uint64_t>(value);
    const std::uint64_t magnitude = value < 0 ? 0 - as_unsigned : as_unsigned;
    if (magnitude > UINT32_MAX) return std::to_chars(p, p + 20, value).ptr;
    if (value < 0) *p++ = '-';
    return put_word(p, static_cast<std::uint32_t>(magnitude));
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
