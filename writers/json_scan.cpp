#include "writers/json_scan.h"

#include <cstring>

#include "writers/text.h"

namespace velkan {

namespace {

// The bytes that end a run of plain characters in a string: the quote, the
// backslash, control characters and the bytes of UTF-8 past ASCII.
struct StringStops {
    bool stop[256];
    constexpr StringStops() : stop() {
        for (unsigned c = 0; c < 256; ++c) stop[c] = c == '"' || c == '\\' || c < 0x20 || c >= 0x80;
    }
};
constexpr StringStops kStringStops;

int hex_digit(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Four hex digits at p (which has them, the string having been checked).
std::uint32_t hex4(const char* p) noexcept {
    std::uint32_t code = 0;
    for (int i = 0; i < 4; ++i) code = code << 4 | static_cast<std::uint32_t>(hex_digit(p[i]));
    return code;
}

void append_utf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | c >> 6));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | c >> 12));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | c >> 18));
        out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace

// A string, at its opening quote: checked, and its inside kept.
bool JsonScanner::string() noexcept {
    ++at_;
    const std::size_t start = at_;
    escaped_ = false;
    const char* const data = text_.data();
    const std::size_t size = text_.size();
    for (;;) {
        // Plain characters, the whole of most strings, in one run.
        while (at_ < size && !kStringStops.stop[static_cast<unsigned char>(data[at_])]) ++at_;
        if (at_ >= size) {
            fail("a string without its closing quote");
            return false;
        }
        const auto u = static_cast<unsigned char>(data[at_]);
        if (u == '"') {
            token_ = text_.substr(start, at_ - start);
            ++at_;
            return true;
        }
        if (u < 0x20) {
            fail("a control character in a string");
            return false;
        }
        if (u >= 0x80) {
            const auto* p = reinterpret_cast<const unsigned char*>(data + at_);
            const Utf8Sequence sequence = utf8_sequence(p, reinterpret_cast<const unsigned char*>(data + size));
            if (!sequence.valid) {
                fail("text that is not UTF-8");
                return false;
            }
            at_ += sequence.length;
            continue;
        }
        // An escape.
        escaped_ = true;
        ++at_;
        const char e = at_ < size ? data[at_] : '\0';
        ++at_;
        switch (e) {
            case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': break;
            case 'u':
                for (int i = 0; i < 4; ++i, ++at_)
                    if (at_ >= size || hex_digit(data[at_]) < 0) {
                        fail("\\u without four hex digits");
                        return false;
                    }
                break;
            default:
                --at_;
                fail("an unknown escape in a string");
                return false;
        }
    }
}

JsonNumber json_number(std::string_view t) noexcept {
    JsonNumber n;
    n.negative = !t.empty() && t.front() == '-';
    if (n.negative) t.remove_prefix(1);
    if (t.empty()) return n;
    std::uint64_t magnitude = 0;
    for (const char c : t) {
        if (c < '0' || c > '9') return n;  // a fraction or an exponent: no integer
        const auto d = static_cast<unsigned>(c - '0');
        if (magnitude > (UINT64_MAX - d) / 10) return n;  // too large: a number, not an integer
        magnitude = magnitude * 10 + d;
    }
    n.integer = true;
    n.magnitude = magnitude;
    return n;
}

bool JsonScanner::unsigned_up_to(std::uint64_t limit, std::uint64_t& out) const noexcept {
    const JsonNumber n = json_number(whole_);
    if (!n.unsigned_up_to(limit)) return false;
    out = n.magnitude;
    return true;
}

bool JsonScanner::skip_value(Token begun) noexcept {
    if (begun == Token::Error) return false;
    if (begun != Token::BeginObject && begun != Token::BeginArray) return true;
    const unsigned depth = depth_ - 1;
    while (depth_ > depth) {
        if (next() == Token::Error) return false;
    }
    return true;
}

std::string JsonScanner::decode(std::string_view checked) {
    std::string out;
    out.reserve(checked.size());
    const char* p = checked.data();
    const char* const end = p + checked.size();
    while (p < end) {
        if (*p != '\\') {
            const char* const plain = static_cast<const char*>(std::memchr(p, '\\', static_cast<std::size_t>(end - p)));
            const char* const stop = plain == nullptr ? end : plain;
            out.append(p, stop);
            p = stop;
            continue;
        }
        const char e = p[1];
        p += 2;
        switch (e) {
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u': {
                std::uint32_t code = hex4(p);
                p += 4;
                // A high surrogate and a low one make one code point; any
                // other surrogate stands for U+FFFD.
                if (code >= 0xD800 && code < 0xDC00 && end - p >= 6 && p[0] == '\\' && p[1] == 'u') {
                    const std::uint32_t low = hex4(p + 2);
                    if (low >= 0xDC00 && low < 0xE000) {
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                        p += 6;
                    }
                }
                if (code >= 0xD800 && code < 0xE000) code = 0xFFFD;
                append_utf8(out, code);
                break;
            }
            default: out.push_back(e); break;  // '"', '\\' or '/'
        }
    }
    return out;
}

std::string JsonScanner::error() const {
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < at_ && i < text_.size(); ++i) {
        if (text_[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " +
           (why_ != nullptr ? why_ : "not JSON");
}

}  // namespace velkan
