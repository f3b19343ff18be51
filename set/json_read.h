#pragma once

// Reading JSON text (RFC 8259) into values, for programs that take JSON
// documents back. The text is read by the tokens of writers/json_scan.h,
// which check it and say where and why it is not JSON. Nothing here throws.
//
// A value is read into 8 bytes, an array or object into 20, and refers to the
// text for the rest: a string is decoded and a number's magnitude worked out
// when asked for. So the values of a text take at most seven times its size
// (a text of empty arrays, "[[],[],...]", three bytes each) and reading it
// takes time in proportion to its size.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace velkan {

namespace json_detail {
struct Node;
struct Tree;
// The index of the value after the values at index and their descendants.
std::uint32_t after(const Tree& tree, std::uint32_t index, unsigned values) noexcept;
}  // namespace json_detail

class JsonValue;
struct JsonMember;
struct JsonParse;
template <class Entry>
class JsonList;
using JsonItems = JsonList<JsonValue>;
using JsonMembers = JsonList<JsonMember>;

// A value of a text that was read; it keeps what was read of the text, but
// not the text itself, which must outlive it.
class JsonValue {
public:
    enum class Type : std::uint8_t { Null, Boolean, Number, String, Array, Object };

    JsonValue() = default;  // null

    Type type() const noexcept;
    bool boolean() const noexcept;  // of true or false
    // A number written without fraction or exponent that fits 64 bits is an
    // integer: its sign and magnitude.
    bool integer() const noexcept;
    bool negative() const noexcept;
    std::uint64_t magnitude() const noexcept;
    std::string string() const;  // the decoded text of a string
    std::string_view text() const noexcept;  // the value as written, for messages
    JsonItems items() const noexcept;      // of an array; none otherwise
    JsonMembers members() const noexcept;  // of an object, in their order; none otherwise

    bool is_object() const noexcept { return type() == Type::Object; }
    bool is_array() const noexcept { return type() == Type::Array; }
    bool is_string() const noexcept { return type() == Type::String; }
    // An integer of 0 to limit.
    bool is_unsigned_up_to(std::uint64_t limit) const noexcept;

    // The member with this name (the last, should there be more), or none.
    std::optional<JsonValue> find(std::string_view name) const;

private:
    template <class Entry>
    friend class JsonList;
    friend JsonParse parse_json(std::string_view text);
    JsonValue(std::shared_ptr<const json_detail::Tree> tree, std::uint32_t index) noexcept
        : tree_(std::move(tree)), index_(index) {}
    const json_detail::Node* node() const noexcept;

    std::shared_ptr<const json_detail::Tree> tree_;
    std::uint32_t index_ = 0;
};

struct JsonMember {
    std::string name;
    JsonValue value;
};

// The items of an array (JsonItems, of JsonValue) or the members of an
// object (JsonMembers, of JsonMember), to go through in order. A member is
// read as two values, its name and then its value.
template <class Entry>
class JsonList {
    static constexpr bool kMembers = std::is_same_v<Entry, JsonMember>;
    static constexpr unsigned kValues = kMembers ? 2 : 1;  // values an entry is read as

public:
    class iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Entry;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Entry;

        Entry operator*() const {
            if constexpr (kMembers) return {JsonValue(tree_, index_).string(), JsonValue(tree_, index_ + 1)};
            else return JsonValue(tree_, index_);
        }
        iterator& operator++() noexcept {
            index_ = json_detail::after(*tree_, index_, kValues);
            return *this;
        }
        bool operator==(const iterator& other) const noexcept { return index_ == other.index_; }

    private:
        friend class JsonList;
        iterator(const std::shared_ptr<const json_detail::Tree>& tree, std::uint32_t index) noexcept
            : tree_(tree), index_(index) {}
        std::shared_ptr<const json_detail::Tree> tree_;
        std::uint32_t index_;  // of the entry's first value
    };

    std::size_t size() const noexcept { return count_; }
    bool empty() const noexcept { return count_ == 0; }
    iterator begin() const noexcept { return {tree_, first_}; }
    iterator end() const noexcept { return {tree_, end_}; }

private:
    friend class JsonValue;
    JsonList() = default;
    JsonList(std::shared_ptr<const json_detail::Tree> tree, std::uint32_t first, std::uint32_t end,
             std::size_t count) noexcept
        : tree_(std::move(tree)), first_(first), end_(end), count_(count) {}
    std::shared_ptr<const json_detail::Tree> tree_;
    std::uint32_t first_ = 0, end_ = 0;
    std::size_t count_ = 0;
};

struct JsonParse {
    bool ok = false;
    JsonValue value;      // the whole text's value, when ok; it refers to the text
    std::string error;    // "line 1, column 22: unexpected end of the text"
};

// The largest text read: a value's text is counted in 29 bits.
inline constexpr std::size_t kMaxJsonText = (std::size_t{1} << 29) - 1;

// The text must hold one value, with nothing but blanks around it, and its
// strings must be UTF-8 (RFC 3629: no overlong forms, surrogates or code
// points past U+10FFFF). Arrays and objects may be nested 64 deep. A text of
// more than kMaxJsonText bytes is refused.
JsonParse parse_json(std::string_view text);

}  // namespace velkan
