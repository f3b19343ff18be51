#include "web/hex_dump.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>

namespace velkan {

namespace {

constexpr char kDigits[] = "0123456789abcdef";

void append_byte(std::string& out, std::uint8_t b) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
}

int digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_hex(std::string_view s) {
    if (s.empty()) return false;
    for (const char c : s)
        if (digit(c) < 0) return false;
    return true;
}

std::optional<std::uint64_t> hex_number(std::string_view s) {
    if (!is_hex(s) || s.size() > 15) return std::nullopt;
    std::uint64_t n = 0;
    for (const char c : s) n = n * 16 + static_cast<unsigned>(digit(c));
    return n;
}

// Hex digits, spaces between them ignored, as bytes: false on any other
// character or an odd digit.
bool append_digits(std::string_view s, std::vector<std::uint8_t>& out) {
    int high = -1;
    for (const char c : s) {
        if (c == ' ' || c == '\t') continue;
        const int d = digit(c);
        if (d < 0) return false;
        if (high < 0) {
            high = d;
        } else {
            out.push_back(static_cast<std::uint8_t>(high << 4 | d));
            high = -1;
        }
    }
    return high < 0;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

enum class Form { Xxd, Hexdump, Plain };

// "00000010: 6b6c 6d6e ...  klmn..." (the text after two spaces left out).
bool xxd_line(std::string_view line, std::uint64_t& offset, std::vector<std::uint8_t>& bytes) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    const std::optional<std::uint64_t> at = hex_number(line.substr(0, colon));
    if (!at) return false;
    std::string_view rest = line.substr(colon + 1);
    if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    const std::size_t text = rest.find("  ");
    offset = *at;
    return append_digits(rest.substr(0, text), bytes);
}

// "00000010  6b 6c 6d 6e ...  73 74 75  |klmnopqrstu|", or the offset alone
// after the last line.
bool hexdump_line(std::string_view line, std::uint64_t& offset, std::vector<std::uint8_t>& bytes) {
    const std::size_t space = line.find_first_of(" \t");
    const std::optional<std::uint64_t> at = hex_number(line.substr(0, space));
    if (!at) return false;
    offset = *at;
    if (space == std::string_view::npos) return true;
    std::string_view rest = line.substr(space);
    const std::size_t bar = rest.find('|');
    rest = rest.substr(0, bar);
    // Each byte two digits, a blank before it.
    std::size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t')) ++i;
        if (i == rest.size()) break;
        std::size_t j = i;
        while (j < rest.size() && rest[j] != ' ' && rest[j] != '\t') ++j;
        if (j - i != 2 || !append_digits(rest.substr(i, 2), bytes)) return false;
        i = j;
    }
    return true;
}

// Hex digits in pairs, in words of any even length, "0x" before a word and
// commas between them allowed.
bool plain_line(std::string_view line, std::vector<std::uint8_t>& bytes) {
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == ',')) ++i;
        if (i == line.size()) break;
        std::size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != ',') ++j;
        std::string_view word = line.substr(i, j - i);
        if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) word.remove_prefix(2);
        if (!is_hex(word) || word.size() % 2 != 0 || !append_digits(word, bytes)) return false;
        i = j;
    }
    return true;
}

Form form_of(std::string_view line) {
    std::uint64_t offset = 0;
    std::vector<std::uint8_t> bytes;
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && hex_number(line.substr(0, colon))) return Form::Xxd;
    const std::size_t space = line.find("  ");
    if (space != std::string_view::npos && space >= 4 && hex_number(line.substr(0, space)) &&
        hexdump_line(line, offset, bytes) && !bytes.empty())
        return Form::Hexdump;
    return Form::Plain;
}

}  // namespace

std::string hex_text(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size() / 16 * 68 + 68);
    char offset[32];
    for (std::size_t row = 0; row < bytes.size(); row += 16) {
        std::snprintf(offset, sizeof offset, "%08zx: ", row);
        out.append(offset);
        const std::size_t end = std::min(bytes.size(), row + 16);
        for (std::size_t i = row; i < row + 16; ++i) {
            if (i < end) append_byte(out, bytes[i]);
            else out.append("  ");
            if (i % 2 == 1 && i != row + 15) out.push_back(' ');
        }
        out.append("  ");
        for (std::size_t i = row; i < end; ++i) out.push_back(bytes[i] >= 0x20 && bytes[i] < 0x7f ? static_cast<char>(bytes[i]) : '.');
        out.push_back('\n');
    }
    return out;
}

std::string c_array(std::string_view name, std::span<const std::uint8_t> bytes) {
    std::string id;
    if (!name.empty() && name[0] >= '0' && name[0] <= '9') id = "__";
    for (const char c : name) id.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
    std::string out = "unsigned char " + id + "[] = {\n";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out.append(i % 12 == 0 ? "  0x" : " 0x");
        append_byte(out, bytes[i]);
        if (i + 1 < bytes.size()) out.push_back(',');
        if (i % 12 == 11 || i + 1 == bytes.size()) out.push_back('\n');
    }
    out.append("};\nunsigned int ").append(id).append("_len = ").append(std::to_string(bytes.size())).append(";\n");
    return out;
}

ParsedDump parse_hex_dump(std::string_view text, std::size_t limit) {
    ParsedDump result;
    std::vector<std::uint8_t>& out = result.bytes;
    std::optional<Form> form;
    std::vector<std::uint8_t> last;  // the last line's bytes, for a "*" after it
    bool repeat = false;
    std::size_t number = 0;
    const auto fail = [&](std::string what) {
        result.bytes.clear();
        result.error = "line " + std::to_string(number) + ": " + what;
        return result;
    };
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = trim(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++number;
        if (line.empty()) continue;
        if (!form) form = form_of(line);
        if (line == "*" && *form != Form::Plain) {
            if (last.empty()) return fail("\"*\" repeats no line");
            repeat = true;
            continue;
        }
        std::vector<std::uint8_t> bytes;
        std::uint64_t offset = out.size();
        const bool ok = *form == Form::Xxd       ? xxd_line(line, offset, bytes)
                        : *form == Form::Hexdump ? hexdump_line(line, offset, bytes)
                                                 : plain_line(line, bytes);
        if (!ok)
            return fail(*form == Form::Xxd       ? "not a line of xxd's dump"
                        : *form == Form::Hexdump ? "not a line of hexdump -C's dump"
                                                 : "not hex digits in pairs");
        if (offset > limit) return fail("past " + std::to_string(limit) + " bytes, larger than any CDU image");
        if (repeat) {
            // The line before "*" again, up to this line's offset.
            while (out.size() < offset) {
                const std::size_t n = std::min<std::size_t>(last.size(), offset - out.size());
                out.insert(out.end(), last.begin(), last.begin() + static_cast<std::ptrdiff_t>(n));
            }
            repeat = false;
        }
        if (offset != out.size()) return fail("offset " + std::string(line.substr(0, line.find_first_of(": \t"))) + " does not follow the line before");
        if (out.size() + bytes.size() > limit) return fail("past " + std::to_string(limit) + " bytes, larger than any CDU image");
        out.insert(out.end(), bytes.begin(), bytes.end());
        if (!bytes.empty()) last = std::move(bytes);
    }
    if (repeat) return fail("\"*\" with no line after it to end it");
    if (!form) {
        result.error = "no hex digits";
        return result;
    }
    if (out.empty()) result.error = "no bytes";
    return result;
}

}  // namespace velkan
