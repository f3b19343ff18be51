#pragma once

// Reading JSON text (RFC 8259) into values, for programs that take JSON
// documents back. Nothing here throws: text that is not JSON gives a message
// that says where and why.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velkan {

struct JsonMember;

struct JsonValue {
    enum class Type : std::uint8_t { Null, Boolean, Number, String, Array, Object };

    Type type = Type::Null;
    bool boolean = false;
    // A number written without fraction or exponent that fits 64 bits is an
    // integer: its sign and magnitude.
    bool integer = false;
    bool negative = false;
    std::uint64_t magnitude = 0;
    std::string string;                // the decoded text of a string
    std::vector<JsonValue> items;      // of an array
    std::vector<JsonMember> members;   // of an object, in their order
    std::string_view text;             // the value as written, for messages

    bool is_object() const noexcept { return type == Type::Object; }
    bool is_array() const noexcept { return type == Type::Array; }
    bool is_string() const noexcept { return type == Type::String; }
    // An integer of 0 to limit.
    bool is_unsigned_up_to(std::uint64_t limit) const noexcept {
        return type == Type::Number && integer && (!negative || magnitude == 0) && magnitude <= limit;
    }

    // The member with this name (the last, should there be more), or nullptr.
    const JsonValue* find(std::string_view name) const noexcept;
};

struct JsonMember {
    std::string name;
    JsonValue value;
};

struct JsonParse {
    bool ok = false;
    JsonValue value;      // the whole text's value, when ok; it refers to the text
    std::string error;    // "line 1, column 22: unexpected end of the text"
};

// The text must hold one value, with nothing but blanks around it, and its
// strings must be UTF-8 (RFC 3629: no overlong forms, surrogates or code
// points past U+10FFFF). Arrays and objects may be nested 64 deep.
JsonParse parse_json(std::string_view text);

}  // namespace velkan
