#include "writers/file_name.h"

#include <cstdint>

#include "writers/text.h"

namespace velkan {

namespace {

// How many bytes from p on stand for themselves as one printable
// character, or 0 when the byte at p is shown escaped.
std::size_t kept_length(const unsigned char* p, const unsigned char* end) noexcept {
    const unsigned char c = *p;
    if (c >= 0x20 && c < 0x7F) return c != '\\';
    if (c < 0x80) return 0;
    const Utf8Sequence sequence = utf8_sequence(p, end);
    if (!sequence.valid) return 0;
    // U+0080 to U+009F, the C1 control characters, are C2 80 to C2 9F. The
    // lead byte escaped, the byte after it is a stray continuation byte,
    // escaped in turn.
    if (c == 0xC2 && p[1] < 0xA0) return 0;
    return sequence.length;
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

const unsigned char* bytes_of(std::string_view name) noexcept {
    return reinterpret_cast<const unsigned char*>(name.data());
}

}  // namespace

bool shows_as_is(std::string_view name) noexcept {
    const unsigned char* p = bytes_of(name);
    const unsigned char* const end = p + name.size();
    while (p < end) {
        const std::size_t kept = kept_length(p, end);
        if (kept == 0) return false;
        p += kept;
    }
    return true;
}

ShownPart write_shown_part(char* out, std::size_t room, std::string_view name) noexcept {
    const unsigned char* const begin = bytes_of(name);
    const unsigned char* const end = begin + name.size();
    const unsigned char* p = begin;
    while (p < end) {
        if (const std::size_t kept = kept_length(p, end); kept != 0) {
            if (room < kept) break;
            out = put_text(out, {reinterpret_cast<const char*>(p), kept});
            room -= kept;
            p += kept;
            continue;
        }
        const char letter = escape_letter(*p);
        const std::size_t n = letter != 0 ? 2 : 4;
        if (room < n) break;
        if (letter != 0) {
            *out++ = '\\';
            *out++ = letter;
        } else {
            out = put_byte_escape(out, *p);
        }
        room -= n;
        ++p;
    }
    return {out, static_cast<std::size_t>(p - begin)};
}

void print_shown_name(std::FILE* out, std::string_view name) noexcept {
    char shown[4096];
    while (!name.empty()) {
        const ShownPart part = write_shown_part(shown, sizeof shown, name);
        std::fwrite(shown, 1, static_cast<std::size_t>(part.end - shown), out);
        name.remove_prefix(part.shown);
    }
}

}  // namespace velkan
