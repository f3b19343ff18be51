#pragma once

// The pieces every writer builds its text from: decimal numbers, bytes in
// hex, escapes and UTF-8 sequences. Each piece is written at a pointer into
// room the caller has claimed and returns where it ends; nothing here
// allocates or fails, so the lean programs (velkan, velkan-json) use them
// as freely as the others.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace velkan {

inline constexpr char kHexDigits[] = "0123456789abcdef";

// The byte's two hex digits, in lower case.
inline char* put_hex_digits(char* p, std::uint8_t byte) noexcept {
    p[0] = kHexDigits[byte >> 4];
    p[1] = kHexDigits[byte & 0xF];
    return p + 2;
}

// The byte as "0xHH".
inline char* put_hex_byte(char* p, std::uint8_t byte) noexcept {
    p[0] = '0';
    p[1] = 'x';
    return put_hex_digits(p + 2, byte);
}

// The byte escaped as "\xHH", as C and `ls -b` write a byte.
inline char* put_byte_escape(char* p, std::uint8_t byte) noexcept {
    p[0] = '\\';
    p[1] = 'x';
    return put_hex_digits(p + 2, byte);
}

// A control character escaped as "\u00HH", as JSON writes one.
inline char* put_unicode_escape(char* p, std::uint8_t byte) noexcept {
    std::memcpy(p, "\\u00", 4);
    return put_hex_digits(p + 4, byte);
}

// The text as it is.
inline char* put_text(char* p, std::string_view text) noexcept {
    if (!text.empty()) std::memcpy(p, text.data(), text.size());
    return p + text.size();
}

namespace detail {
// The decimal text of each number below 1000.
struct SmallNumber {
    char text[3];
    std::uint8_t size;
};
struct SmallNumbers {
    SmallNumber numbers[1000] = {};
    constexpr SmallNumbers() {
        for (unsigned v = 0; v < 1000; ++v) {
            SmallNumber& n = numbers[v];
            if (v >= 100) n.text[n.size++] = static_cast<char>('0' + v / 100);
            if (v >= 10) n.text[n.size++] = static_cast<char>('0' + v / 10 % 10);
            n.text[n.size++] = static_cast<char>('0' + v % 10);
        }
    }
};
inline constexpr SmallNumbers kSmallNumbers{};

char* put_large_decimal(char* p, std::int64_t value) noexcept;
}  // namespace detail

// The room put_decimal() needs at p: a sign and at most 19 digits, and it
// may write a few bytes past the digits it keeps (never more than this).
inline constexpr std::size_t kDecimalRoom = 20;

// The value's decimal digits, with a '-' before a negative one.
inline char* put_decimal(char* p, std::int64_t value) noexcept {
    if (static_cast<std::uint64_t>(value) >= 1000) return detail::put_large_decimal(p, value);
    // Most numbers (an offset, a byte) from a table, in one move.
    const detail::SmallNumber& n = detail::kSmallNumbers.numbers[value];
    std::memcpy(p, n.text, sizeof n.text);
    return p + n.size;
}

// A UTF-8 sequence at the start of some text: how many bytes it takes, and
// whether it is well formed. One that is not is the longest start of a
// well-formed sequence there, and at least one byte: a byte that starts no
// sequence, or a sequence cut short (the "maximal subpart" that decoders
// replace by one U+FFFD). Overlong forms, surrogates and code points past
// U+10FFFF are not well formed.
struct Utf8Sequence {
    std::size_t length;
    bool valid;
};

// The sequence that starts at p, before end (p < end). An ASCII byte is a
// sequence of one.
constexpr Utf8Sequence utf8_sequence(const unsigned char* p, const unsigned char* end) noexcept {
    const unsigned char lead = p[0];
    if (lead < 0x80) return {1, true};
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
        return {1, false};
    }
    const auto available = static_cast<std::size_t>(end - p);
    std::size_t i = 1;
    for (; i < length && i < available; ++i) {
        const unsigned char b = p[i];
        if (i == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xBF)) break;
    }
    return {i, i == length};
}

inline Utf8Sequence utf8_sequence(std::string_view text) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    return utf8_sequence(p, p + text.size());
}

}  // namespace velkan
