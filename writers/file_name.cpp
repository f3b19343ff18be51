/*
 * Escapes file names for display in one pass from left to right: printable ASCII and whole valid
 * UTF-8 sequences pass through, and other bytes become backslash escapes. The check and the writer
 * apply the same tests, so a name that passes the check is one the writer would copy unchanged; a
 * change to one must be made in both. The stream version runs the writer on pieces, so its buffer
 * stays one size however long the name.
 */
#include "writers/file_name.h"

#include <cstdint>

namespace velkan {

namespace {

// The length of the valid UTF-8 sequence that starts text[at], or 0 when it
// starts none (overlong forms, surrogates and code points past U+10FFFF are
// not valid).
std::size_t utf8_length(std::string_view text, std::size_t at) noexcept {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(at);
    std::size_t length;
    std::uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // The second byte settles what the lead cannot: E0 80 80 would be overlong, and ED A0 80
        // would be the surrogate U+D800.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // F0 90 80 80 is U+10000, the first code point that needs four bytes; F4 90 80 80 would be
        // U+110000, past the last one.
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // Must come before the reads below, which would otherwise run past the end of a truncated
    // sequence.
    if (text.size() - at < length) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    return length;
}

// The letter of a control character's C escape, or 0 when it has none.
char escape_letter(std::uint8_t c) noexcept {
    switch (c) {
        case '\a': return 'a';
        case '\b': return 'b';
        case '\t': return 't';
        case '\n': return 'n';
        case '\v': return 'v';
        case '\f': return 'f';
        case '\r': return 'r';
        case 0x1B: return 'e';
        case '\\': return '\\';
        default: return 0;
    }
}

}  // namespace

bool shows_as_is(std::string_view name) noexcept {
    for (std::size_t i = 0; i < name.size();) {
        const auto c = static_cast<std::uint8_t>(name[i]);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            ++i;
        } else if (c >= 0x80) {
            const std::size_t n = utf8_length(name, i);
            if (n == 0) return false;
            i += n;
        } else {
            return false;
        }
    }
    return true;
}

char* write_shown_name(char* out, std::string_view name) noexcept {
    static constexpr char kHex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < name.size();) {
        const auto c = static_cast<std::uint8_t>(name[i]);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            *out++ = static_cast<char>(c);
            ++i;
            continue;
        }
        if (c >= 0x80) {
            // A byte that starts no valid sequence is escaped alone and the scan resumes at the
            // next one: C3 followed by "(" gives \xc3(.
            if (const std::size_t n = utf8_length(name, i); n != 0) {
                for (std::size_t k = 0; k < n; ++k) *out++ = name[i + k];
                i += n;
                continue;
            }
        }
        *out++ = '\\';
        if (const char letter = escape_letter(c); letter != 0) {
            *out++ = letter;
        } else {
            *out++ = 'x';
            *out++ = kHex[c >> 4];
            *out++ = kHex[c & 0xF];
        }
        ++i;
    }
    // No NUL is written, so the length comes only from the returned end.
    return out;
}

void print_shown_name(std::FILE* out, std::string_view name) noexcept {
    constexpr std::size_t kStep = 1024;
    // Holds the worst case, 1024 bytes that each become four.
    char shown[kShownNameGrowth * kStep];
    while (!name.empty()) {
        std::size_t n = name.size() < kStep ? name.size() : kStep;
        // Not inside a UTF-8 sequence: it starts at most three bytes back.
        for (int back = 0; n < name.size() && back < 3 &&
                           (static_cast<std::uint8_t>(name[n]) & 0xC0) == 0x80;
             ++back)
            --n;
        const char* end = write_shown_name(shown, name.substr(0, n));
        std::fwrite(shown, 1, static_cast<std::size_t>(end - shown), out);
        name.remove_prefix(n);
    }
}

}  // namespace velkan
