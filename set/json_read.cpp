#include "set/json_read.h"

#include "writers/text.h"

namespace velkan {

const JsonValue* JsonValue::find(std::string_view name) const noexcept {
    const JsonValue* found = nullptr;
    for (const JsonMember& m : members)
        if (m.name == name) found = &m.value;
    return found;
}

namespace {

constexpr unsigned kMaxDepth = 64;

class Parser {
public:
    explicit Parser(std::string_view text) noexcept : text_(text) {}

    JsonParse parse() {
        JsonParse result;
        skip_blanks();
        if (!value(result.value, 0)) {
            result.error = where() + ": " + why_;
            return result;
        }
        skip_blanks();
        if (at_ < text_.size()) {
            fail("text after the value");
            result.error = where() + ": " + why_;
            return result;
        }
        result.ok = true;
        return result;
    }

private:
    bool fail(const char* why) {
        if (why_.empty()) why_ = why;
        return false;
    }

    // "line L, column C" of the place the parse stopped; columns count bytes.
    std::string where() const {
        std::size_t line = 1, column = 1;
        for (std::size_t i = 0; i < at_ && i < text_.size(); ++i) {
            if (text_[i] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        return "line " + std::to_string(line) + ", column " + std::to_string(column);
    }

    bool at_end() const noexcept { return at_ >= text_.size(); }
    char peek() const noexcept { return at_end() ? '\0' : text_[at_]; }

    void skip_blanks() noexcept {
        while (!at_end() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }

    bool value(JsonValue& v, unsigned depth) {
        if (at_end()) return fail("unexpected end of the text");
        const std::size_t start = at_;
        bool ok = false;
        switch (peek()) {
            case '{': ok = object(v, depth); break;
            case '[': ok = array(v, depth); break;
            case '"':
                v.type = JsonValue::Type::String;
                ok = string(v.string);
                break;
            case 't': ok = literal("true", v, JsonValue::Type::Boolean, true); break;
            case 'f': ok = literal("false", v, JsonValue::Type::Boolean, false); break;
            case 'n': ok = literal("null", v, JsonValue::Type::Null, false); break;
            default:
                if (peek() == '-' || (peek() >= '0' && peek() <= '9')) ok = number(v);
                else return fail("not a value");
        }
        v.text = text_.substr(start, at_ - start);
        return ok;
    }

    bool literal(std::string_view word, JsonValue& v, JsonValue::Type type, bool b) {
        if (text_.substr(at_, word.size()) != word) return fail("not a value");
        at_ += word.size();
        v.type = type;
        v.boolean = b;
        return true;
    }

    bool digits() {
        const std::size_t start = at_;
        while (!at_end() && peek() >= '0' && peek() <= '9') ++at_;
        return at_ > start;
    }

    bool number(JsonValue& v) {
        v.type = JsonValue::Type::Number;
        v.negative = peek() == '-';
        if (v.negative) ++at_;
        const std::size_t int_start = at_;
        if (peek() == '0') {
            ++at_;
        } else if (!digits()) {
            return fail("a number without digits");
        }
        const std::size_t int_end = at_;
        bool whole = true;
        if (peek() == '.') {
            ++at_;
            if (!digits()) return fail("a number without digits after its point");
            whole = false;
        }
        if (peek() == 'e' || peek() == 'E') {
            ++at_;
            if (peek() == '+' || peek() == '-') ++at_;
            if (!digits()) return fail("a number without digits in its exponent");
            whole = false;
        }
        if (!whole) return true;
        std::uint64_t magnitude = 0;
        for (std::size_t i = int_start; i < int_end; ++i) {
            const unsigned d = static_cast<unsigned>(text_[i] - '0');
            if (magnitude > (UINT64_MAX - d) / 10) return true;  // too large: a number, not an integer
            magnitude = magnitude * 10 + d;
        }
        v.integer = true;
        v.magnitude = magnitude;
        return true;
    }

    static void append_utf8(std::string& out, std::uint32_t c) {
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

    bool hex4(std::uint32_t& out) {
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = peek();
            unsigned d;
            if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
            else return fail("\\u without four hex digits");
            out = out << 4 | d;
            ++at_;
        }
        return true;
    }

    // A string; a surrogate that is not half of a pair gives U+FFFD.
    bool string(std::string& out) {
        ++at_;  // the opening quote
        for (;;) {
            if (at_end()) return fail("a string without its closing quote");
            const char c = text_[at_];
            if (c == '"') {
                ++at_;
                return true;
            }
            if (static_cast<unsigned char>(c) < 0x20) return fail("a control character in a string");
            if (static_cast<unsigned char>(c) >= 0x80) {
                const Utf8Sequence sequence = utf8_sequence(text_.substr(at_));
                if (!sequence.valid) return fail("text that is not UTF-8");
                out.append(text_.substr(at_, sequence.length));
                at_ += sequence.length;
                continue;
            }
            if (c != '\\') {
                out.push_back(c);
                ++at_;
                continue;
            }
            ++at_;
            const char e = peek();
            ++at_;
            switch (e) {
                case '"': out.push_back('"'); break;
                case '\\': out.push_back('\\'); break;
                case '/': out.push_back('/'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'u': {
                    std::uint32_t code;
                    if (!hex4(code)) return false;
                    if (code >= 0xD800 && code < 0xDC00 && text_.substr(at_, 2) == "\\u") {
                        const std::size_t before = at_;
                        at_ += 2;
                        std::uint32_t low;
                        if (!hex4(low)) return false;
                        if (low >= 0xDC00 && low < 0xE000) {
                            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                        } else {
                            at_ = before;  // not a pair: the second escape stands alone
                        }
                    }
                    if (code >= 0xD800 && code < 0xE000) code = 0xFFFD;
                    append_utf8(out, code);
                    break;
                }
                default:
                    --at_;
                    return fail("an unknown escape in a string");
            }
        }
    }

    bool array(JsonValue& v, unsigned depth) {
        if (depth == kMaxDepth) return fail("nested too deeply");
        v.type = JsonValue::Type::Array;
        ++at_;
        skip_blanks();
        if (peek() == ']') {
            ++at_;
            return true;
        }
        for (;;) {
            v.items.emplace_back();
            if (!value(v.items.back(), depth + 1)) return false;
            skip_blanks();
            if (peek() == ',') {
                ++at_;
                skip_blanks();
                continue;
            }
            if (peek() == ']') {
                ++at_;
                return true;
            }
            return fail(at_end() ? "unexpected end of the text" : "expected ',' or ']'");
        }
    }

    bool object(JsonValue& v, unsigned depth) {
        if (depth == kMaxDepth) return fail("nested too deeply");
        v.type = JsonValue::Type::Object;
        ++at_;
        skip_blanks();
        if (peek() == '}') {
            ++at_;
            return true;
        }
        for (;;) {
            if (peek() != '"') return fail(at_end() ? "unexpected end of the text" : "expected a member's name");
            v.members.emplace_back();
            JsonMember& m = v.members.back();
            if (!string(m.name)) return false;
            skip_blanks();
            if (peek() != ':') return fail(at_end() ? "unexpected end of the text" : "expected ':'");
            ++at_;
            skip_blanks();
            if (!value(m.value, depth + 1)) return false;
            skip_blanks();
            if (peek() == ',') {
                ++at_;
                skip_blanks();
                continue;
            }
            if (peek() == '}') {
                ++at_;
                return true;
            }
            return fail(at_end() ? "unexpected end of the text" : "expected ',' or '}'");
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::string why_;
};

}  // namespace

JsonParse parse_json(std::string_view text) { return Parser(text).parse(); }

}  // namespace velkan
