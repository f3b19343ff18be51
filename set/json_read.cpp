#include "set/json_read.h"

#include "writers/text.h"
#include <vector>

namespace velkan {

namespace json_detail {

// One value as read: where its text lies and its type, in 8 bytes. An
// array or object also has a Container, for its length, how many items or
// members it has and where its last descendant ends. An object's members
// are its name and its value, one after the other.
struct Node {
    std::uint32_t start;
    std::uint32_t extent : 29;  // the length of its text, or for an array or object its Container
    std::uint32_t type : 3;
};

struct Container {
    std::uint32_t length;  // of its text
    std::uint32_t count;   // of an array's items or an object's members
    std::uint32_t end;     // the index after its last descendant
};

struct Tree {
    std::string_view text;
    std::vector<Node> nodes;  // in the order they are written
    std::vector<Container> containers;
};

}  // namespace json_detail

namespace {

constexpr unsigned kMaxDepth = 64;

}  // namespace

// Reads a text twice: once to check it and count its values, so that the
// second, which keeps them, holds exactly as many as there are.
class JsonReader {
public:
    explicit JsonReader(std::string_view text) noexcept : text_(text) {}

    JsonParse parse() {
        JsonParse result;
        if (text_.size() > kMaxJsonText) {
            result.error = "the text is longer than 512 MiB";
            return result;
        }
        if (!whole_text()) {
            result.error = where() + ": " + why_;
            return result;
        }
        auto tree = std::make_shared<json_detail::Tree>();
        tree->text = text_;
        tree->nodes.reserve(counted_);
        tree->containers.reserve(containers_counted_);
        tree_ = tree.get();
        at_ = 0;
        whole_text();
        result.value = JsonValue(std::move(tree), 0);
        result.ok = true;
        return result;
    }

    // The decoded text of the string that starts at the offset, which has
    // been read.
    static std::string string_at(std::string_view text, std::size_t offset) {
        JsonReader reader(text);
        reader.at_ = offset;
        std::string out;
        reader.string(&out);
        return out;
    }

private:
    bool whole_text() {
        skip_blanks();
        if (!value(0)) return false;
        skip_blanks();
        if (at_ < text_.size()) return fail("text after the value");
        return true;
    }

    static bool is_container(JsonValue::Type type) noexcept {
        return type == JsonValue::Type::Array || type == JsonValue::Type::Object;
    }

    // A value begins at start: counted in the first reading, kept in the
    // second. Returns its index.
    std::size_t begin_node(JsonValue::Type type, std::size_t start) {
        if (tree_ == nullptr) {
            containers_counted_ += is_container(type);
            return counted_++;
        }
        std::uint32_t extent = 0;
        if (is_container(type)) {
            extent = static_cast<std::uint32_t>(tree_->containers.size());
            tree_->containers.push_back({});
        }
        tree_->nodes.push_back({static_cast<std::uint32_t>(start), extent, static_cast<std::uint32_t>(type)});
        return tree_->nodes.size() - 1;
    }

    void end_node(std::size_t index, std::size_t start, std::size_t count) {
        if (tree_ == nullptr) return;
        json_detail::Node& n = tree_->nodes[index];
        const auto length = static_cast<std::uint32_t>(at_ - start);
        if (is_container(static_cast<JsonValue::Type>(n.type)))
            tree_->containers[n.extent] = {length, static_cast<std::uint32_t>(count),
                                           static_cast<std::uint32_t>(tree_->nodes.size())};
        else
            n.extent = length & kMaxJsonText;
    }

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

    bool value(unsigned depth) {
        if (at_end()) return fail("unexpected end of the text");
        const std::size_t start = at_;
        JsonValue::Type type;
        switch (peek()) {
            case '{': type = JsonValue::Type::Object; break;
            case '[': type = JsonValue::Type::Array; break;
            case '"': type = JsonValue::Type::String; break;
            case 't':
            case 'f': type = JsonValue::Type::Boolean; break;
            case 'n': type = JsonValue::Type::Null; break;
            default:
                if (peek() == '-' || (peek() >= '0' && peek() <= '9')) type = JsonValue::Type::Number;
                else return fail("not a value");
        }
        const std::size_t index = begin_node(type, start);
        std::size_t count = 0;
        bool ok = false;
        switch (peek()) {
            case '{': ok = object(depth, count); break;
            case '[': ok = array(depth, count); break;
            case '"': ok = string(nullptr); break;
            case 't': ok = literal("true"); break;
            case 'f': ok = literal("false"); break;
            case 'n': ok = literal("null"); break;
            default: ok = number(); break;
        }
        if (ok) end_node(index, start, count);
        return ok;
    }

    bool literal(std::string_view word) {
        if (text_.substr(at_, word.size()) != word) return fail("not a value");
        at_ += word.size();
        return true;
    }

    bool digits() {
        const std::size_t start = at_;
        while (!at_end() && peek() >= '0' && peek() <= '9') ++at_;
        return at_ > start;
    }

    bool number() {
        if (peek() == '-') ++at_;
        if (peek() == '0') {
            ++at_;
        } else if (!digits()) {
            return fail("a number without digits");
        }
        if (peek() == '.') {
            ++at_;
            if (!digits()) return fail("a number without digits after its point");
        }
        if (peek() == 'e' || peek() == 'E') {
            ++at_;
            if (peek() == '+' || peek() == '-') ++at_;
            if (!digits()) return fail("a number without digits in its exponent");
        }
        return true;
    }

    static void put(std::string* out, char c) {
        if (out != nullptr) out->push_back(c);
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

    // A string, decoded into out unless it is nullptr; a surrogate that is
    // not half of a pair gives U+FFFD.
    bool string(std::string* out) {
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
                if (out != nullptr) out->append(text_.substr(at_, sequence.length));
                at_ += sequence.length;
                continue;
            }
            if (c != '\\') {
                put(out, c);
                ++at_;
                continue;
            }
            ++at_;
            const char e = peek();
            ++at_;
            switch (e) {
                case '"': put(out, '"'); break;
                case '\\': put(out, '\\'); break;
                case '/': put(out, '/'); break;
                case 'b': put(out, '\b'); break;
                case 'f': put(out, '\f'); break;
                case 'n': put(out, '\n'); break;
                case 'r': put(out, '\r'); break;
                case 't': put(out, '\t'); break;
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
                    if (out != nullptr) append_utf8(*out, code);
                    break;
                }
                default:
                    --at_;
                    return fail("an unknown escape in a string");
            }
        }
    }

    bool array(unsigned depth, std::size_t& count) {
        if (depth == kMaxDepth) return fail("nested too deeply");
        ++at_;
        skip_blanks();
        if (peek() == ']') {
            ++at_;
            return true;
        }
        for (;;) {
            if (!value(depth + 1)) return false;
            ++count;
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

    // Each member is kept as its name, a string, and then its value.
    bool object(unsigned depth, std::size_t& count) {
        if (depth == kMaxDepth) return fail("nested too deeply");
        ++at_;
        skip_blanks();
        if (peek() == '}') {
            ++at_;
            return true;
        }
        for (;;) {
            if (peek() != '"') return fail(at_end() ? "unexpected end of the text" : "expected a member's name");
            if (!value(depth + 1)) return false;
            skip_blanks();
            if (peek() != ':') return fail(at_end() ? "unexpected end of the text" : "expected ':'");
            ++at_;
            skip_blanks();
            if (!value(depth + 1)) return false;
            ++count;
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
    std::size_t counted_ = 0, containers_counted_ = 0;  // values, in the first reading
    json_detail::Tree* tree_ = nullptr;                // where the second keeps them
};

namespace {

// A number's sign, and its magnitude when it is an integer.
struct Number {
    bool negative = false;
    bool integer = false;
    std::uint64_t magnitude = 0;
};

Number number_of(std::string_view text) noexcept {
    Number n;
    n.negative = !text.empty() && text.front() == '-';
    if (n.negative) text.remove_prefix(1);
    if (text.find_first_of(".eE") != std::string_view::npos) return n;
    std::uint64_t magnitude = 0;
    for (const char c : text) {
        const unsigned d = static_cast<unsigned>(c - '0');
        if (magnitude > (UINT64_MAX - d) / 10) return n;  // too large: a number, not an integer
        magnitude = magnitude * 10 + d;
    }
    n.integer = true;
    n.magnitude = magnitude;
    return n;
}

bool is_container(const json_detail::Node& n) noexcept {
    return static_cast<JsonValue::Type>(n.type) == JsonValue::Type::Array ||
           static_cast<JsonValue::Type>(n.type) == JsonValue::Type::Object;
}

// The index after a value and its descendants.
std::uint32_t after(const json_detail::Tree& tree, std::uint32_t index) noexcept {
    const json_detail::Node& n = tree.nodes[index];
    return is_container(n) ? tree.containers[n.extent].end : index + 1;
}

std::uint32_t count_of(const json_detail::Tree& tree, std::uint32_t index) noexcept {
    return tree.containers[tree.nodes[index].extent].count;
}

}  // namespace

const json_detail::Node* JsonValue::node() const noexcept {
    return tree_ == nullptr ? nullptr : &tree_->nodes[index_];
}

JsonValue::Type JsonValue::type() const noexcept {
    const json_detail::Node* n = node();
    return n == nullptr ? Type::Null : static_cast<Type>(n->type);
}

std::string_view JsonValue::text() const noexcept {
    const json_detail::Node* n = node();
    if (n == nullptr) return {};
    return tree_->text.substr(n->start, is_container(*n) ? tree_->containers[n->extent].length : n->extent);
}

bool JsonValue::boolean() const noexcept { return type() == Type::Boolean && text().front() == 't'; }

bool JsonValue::integer() const noexcept { return type() == Type::Number && number_of(text()).integer; }

bool JsonValue::negative() const noexcept { return type() == Type::Number && number_of(text()).negative; }

std::uint64_t JsonValue::magnitude() const noexcept {
    return type() == Type::Number ? number_of(text()).magnitude : 0;
}

bool JsonValue::is_unsigned_up_to(std::uint64_t limit) const noexcept {
    if (type() != Type::Number) return false;
    const Number n = number_of(text());
    return n.integer && (!n.negative || n.magnitude == 0) && n.magnitude <= limit;
}

std::string JsonValue::string() const {
    if (type() != Type::String) return {};
    return JsonReader::string_at(tree_->text, node()->start);
}

JsonItems JsonValue::items() const noexcept {
    if (type() != Type::Array) return {};
    return JsonItems(tree_, index_ + 1, after(*tree_, index_), count_of(*tree_, index_));
}

JsonMembers JsonValue::members() const noexcept {
    if (type() != Type::Object) return {};
    return JsonMembers(tree_, index_ + 1, after(*tree_, index_), count_of(*tree_, index_));
}

std::optional<JsonValue> JsonValue::find(std::string_view name) const {
    if (type() != Type::Object) return std::nullopt;
    std::optional<JsonValue> found;
    const std::uint32_t end = after(*tree_, index_);
    for (std::uint32_t i = index_ + 1; i < end; i = after(*tree_, i + 1)) {
        // A name without escapes is the text between its quotes.
        const json_detail::Node& n = tree_->nodes[i];
        const std::string_view written = tree_->text.substr(n.start + 1, n.extent - 2);
        const bool same = written.find('\\') == std::string_view::npos
                              ? written == name
                              : JsonReader::string_at(tree_->text, n.start) == name;
        if (same) found = JsonValue(tree_, i + 1);
    }
    return found;
}

JsonItems::iterator& JsonItems::iterator::operator++() noexcept {
    index_ = after(*tree_, index_);
    return *this;
}

JsonMember JsonMembers::iterator::operator*() const {
    return {JsonValue(tree_, index_).string(), JsonValue(tree_, index_ + 1)};
}

JsonMembers::iterator& JsonMembers::iterator::operator++() noexcept {
    index_ = after(*tree_, index_ + 1);
    return *this;
}

JsonParse parse_json(std::string_view text) { return JsonReader(text).parse(); }

}  // namespace velkan
