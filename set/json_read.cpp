#include "set/json_read.h"

#include <vector>

#include "writers/json_scan.h"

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

using Token = JsonScanner::Token;
using Type = JsonValue::Type;

bool is_container(Type type) noexcept { return type == Type::Array || type == Type::Object; }

bool is_container(const json_detail::Node& n) noexcept { return is_container(static_cast<Type>(n.type)); }

// What a token that begins a value, or a member's name, begins.
Type type_of(Token t) noexcept {
    switch (t) {
        case Token::BeginObject: return Type::Object;
        case Token::BeginArray: return Type::Array;
        case Token::Name:
        case Token::String: return Type::String;
        case Token::Number: return Type::Number;
        case Token::True:
        case Token::False: return Type::Boolean;
        default: return Type::Null;
    }
}

// Every value of the tree's text, which has been read whole, kept in the
// tree, which has room for them.
void keep_values(json_detail::Tree& tree) {
    struct Open {
        std::uint32_t node;
        std::uint32_t count;
    };
    Open open[JsonScanner::kMaxDepth];
    unsigned depth = 0;
    JsonScanner scan(tree.text);
    Token t, previous = Token::End;
    for (; (t = scan.next()) != Token::End && t != Token::Error; previous = t) {
        const std::string_view written = scan.token_text();
        const auto start = static_cast<std::uint32_t>(written.data() - tree.text.data());
        if (t == Token::EndObject || t == Token::EndArray) {
            const Open& o = open[--depth];
            const json_detail::Node& n = tree.nodes[o.node];
            tree.containers[n.extent] = {start + 1 - n.start, o.count, static_cast<std::uint32_t>(tree.nodes.size())};
            continue;
        }
        // An item, or a member as its name.
        if (depth > 0 && previous != Token::Name) ++open[depth - 1].count;
        const Type type = type_of(t);
        auto extent = static_cast<std::uint32_t>(written.size() & kMaxJsonText);
        if (is_container(type)) {
            extent = static_cast<std::uint32_t>(tree.containers.size());
            tree.containers.emplace_back();
            open[depth++] = {static_cast<std::uint32_t>(tree.nodes.size()), 0};
        }
        tree.nodes.push_back({start, extent, static_cast<std::uint32_t>(type)});
    }
}

std::uint32_t count_of(const json_detail::Tree& tree, std::uint32_t index) noexcept {
    return tree.containers[tree.nodes[index].extent].count;
}

// A string's inside, as written between its quotes.
std::string_view inside(std::string_view string) noexcept { return string.substr(1, string.size() - 2); }

}  // namespace

std::uint32_t json_detail::after(const Tree& tree, std::uint32_t index, unsigned values) noexcept {
    for (; values > 0; --values) {
        const Node& n = tree.nodes[index];
        index = is_container(n) ? tree.containers[n.extent].end : index + 1;
    }
    return index;
}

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

bool JsonValue::integer() const noexcept { return type() == Type::Number && json_number(text()).integer; }

bool JsonValue::negative() const noexcept { return type() == Type::Number && json_number(text()).negative; }

std::uint64_t JsonValue::magnitude() const noexcept {
    return type() == Type::Number ? json_number(text()).magnitude : 0;
}

bool JsonValue::is_unsigned_up_to(std::uint64_t limit) const noexcept {
    return type() == Type::Number && json_number(text()).unsigned_up_to(limit);
}

std::string JsonValue::string() const {
    if (type() != Type::String) return {};
    return JsonScanner::decode(inside(text()));
}

JsonItems JsonValue::items() const noexcept {
    if (type() != Type::Array) return {};
    return JsonItems(tree_, index_ + 1, json_detail::after(*tree_, index_, 1), count_of(*tree_, index_));
}

JsonMembers JsonValue::members() const noexcept {
    if (type() != Type::Object) return {};
    return JsonMembers(tree_, index_ + 1, json_detail::after(*tree_, index_, 1), count_of(*tree_, index_));
}

std::optional<JsonValue> JsonValue::find(std::string_view name) const {
    if (type() != Type::Object) return std::nullopt;
    std::optional<JsonValue> found;
    const std::uint32_t end = json_detail::after(*tree_, index_, 1);
    for (std::uint32_t i = index_ + 1; i < end; i = json_detail::after(*tree_, i, 2)) {
        // A name without escapes is the text between its quotes.
        const json_detail::Node& n = tree_->nodes[i];
        const std::string_view written = inside(tree_->text.substr(n.start, n.extent));
        const bool same = written.find('\\') == std::string_view::npos ? written == name
                                                                        : JsonScanner::decode(written) == name;
        if (same) found = JsonValue(tree_, i + 1);
    }
    return found;
}

JsonParse parse_json(std::string_view text) {
    JsonParse result;
    if (text.size() > kMaxJsonText) {
        result.error = "the text is longer than 512 MiB";
        return result;
    }
    // The text is read twice: once to check it and count its values, so
    // that the second, which keeps them, holds exactly as many as there are.
    std::size_t values = 0, containers = 0;
    JsonScanner scan(text);
    for (Token t; (t = scan.next()) != Token::End;) {
        if (t == Token::Error) {
            result.error = scan.error();
            return result;
        }
        values += t != Token::EndObject && t != Token::EndArray;
        containers += t == Token::BeginObject || t == Token::BeginArray;
    }
    auto tree = std::make_shared<json_detail::Tree>();
    tree->text = text;
    tree->nodes.reserve(values);
    tree->containers.reserve(containers);
    keep_values(*tree);
    result.value = JsonValue(std::move(tree), 0);
    result.ok = true;
    return result;
}

}  // namespace velkan
