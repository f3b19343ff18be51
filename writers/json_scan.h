#pragma once

// Reading JSON text (RFC 8259) token by token, in one pass and without
// allocating. It is the one reader of JSON here: a program that reads many
// small documents, one a line, and keeps only a few numbers of each takes
// its tokens as they come, and the values of set/json_read.h are made of
// them. The grammar is checked as the text is read (strings must be UTF-8
// as RFC 3629 has it, arrays and objects nest 64 deep at most), and text
// that is not JSON stops the reading with a message that says where and why.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velkan {

// A number as JSON writes it: its sign, and its magnitude when it is an
// integer, written without fraction or exponent, that fits 64 bits.
struct JsonNumber {
    bool negative = false;
    bool integer = false;
    std::uint64_t magnitude = 0;

    // An integer of 0 to limit ("-0" is 0).
    bool unsigned_up_to(std::uint64_t limit) const noexcept {
        return integer && (!negative || magnitude == 0) && magnitude <= limit;
    }
};

// Of a number's text; text that is not a number is no integer.
JsonNumber json_number(std::string_view written) noexcept;

class JsonScanner {
public:
    enum class Token : std::uint8_t {
        BeginObject, EndObject, BeginArray, EndArray,
        Name,    // a member's name; its value comes next
        String, Number, True, False, Null,
        End,     // the text has ended after its one value
        Error,   // not JSON: error() says why; every later token is Error too
    };

    // How deep arrays and objects may nest.
    static constexpr unsigned kMaxDepth = 64;

    explicit JsonScanner(std::string_view text) noexcept : text_(text) {}

    Token next() noexcept;

    // Of the last String or Name: its characters as written between the
    // quotes, and whether any is escaped (then decoded() gives the text).
    std::string_view written() const noexcept { return token_; }
    bool escaped() const noexcept { return escaped_; }
    std::string decoded() const { return decode(token_); }
    // The text of a string's inside as written (between its quotes) in a
    // text that has been read whole: a surrogate that is not half of a pair
    // stands for U+FFFD.
    static std::string decode(std::string_view checked);
    // Whether the last String or Name is exactly this text.
    bool is(std::string_view text) const noexcept { return !escaped_ && token_ == text; }

    // Of the last Number: an integer of 0 to limit ("-0" is 0), as out.
    bool unsigned_up_to(std::uint64_t limit, std::uint64_t& out) const noexcept;
    // The last token as written, for a message: a view of the text.
    std::string_view token_text() const noexcept { return whole_; }

    // After a token that begins a value (a Name's value having been begun
    // by the token after it): goes past the rest of that value. False at an
    // error.
    bool skip_value(Token begun) noexcept;

    // "line 1, column 22: unexpected end of the text", after Error.
    std::string error() const;
    // The same in parts: why, and the byte of the text (from 0) where the
    // reading stopped.
    const char* reason() const noexcept { return why_ != nullptr ? why_ : "not JSON"; }
    std::size_t stopped_at() const noexcept { return at_; }

private:
    enum class Expect : std::uint8_t { Value, ValueOrEnd, Name, NameOrEnd, CommaOrEnd, EndOfText };

    Token fail(const char* why) noexcept;
    Token value() noexcept;
    Token name() noexcept;
    Token after_value(Token token) noexcept;
    Token close(bool object) noexcept;
    bool string() noexcept;
    bool number() noexcept;
    bool in_object() const noexcept { return (objects_ >> (depth_ - 1) & 1u) != 0; }
    void skip_blanks() noexcept {
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c != ' ' && c != '\n' && c != '\r' && c != '\t') break;
            ++at_;
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::string_view token_;  // a string's inside
    std::string_view whole_;  // the token as written
    bool escaped_ = false;
    Expect expect_ = Expect::Value;
    unsigned depth_ = 0;
    std::uint64_t objects_ = 0;  // bit d set when the container at depth d+1 is an object
    static_assert(kMaxDepth <= 64, "a bit of objects_ for each depth");
    const char* why_ = nullptr;
};

// Each token is read inline, where the tokens are taken: a reader of many
// small tokens spends its time here. Strings are read by string().

inline JsonScanner::Token JsonScanner::fail(const char* why) noexcept {
    if (why_ == nullptr) why_ = why;
    return Token::Error;
}

inline JsonScanner::Token JsonScanner::next() noexcept {
    if (why_ != nullptr) return Token::Error;
    skip_blanks();
    if (at_ >= text_.size()) return expect_ == Expect::EndOfText ? Token::End : fail("unexpected end of the text");
    const char c = text_[at_];
    // Most often a comma or the end of an array or object, then a value.
    if (expect_ == Expect::CommaOrEnd) {
        const bool object = in_object();
        if (c == ',') {
            ++at_;
            skip_blanks();
            return object ? name() : value();
        }
        if (c == (object ? '}' : ']')) return close(object);
        return fail(object ? "expected ',' or '}'" : "expected ',' or ']'");
    }
    if (expect_ == Expect::Value) return value();
    if (expect_ == Expect::ValueOrEnd) return c == ']' ? close(false) : value();
    if (expect_ == Expect::NameOrEnd) return c == '}' ? close(true) : name();
    if (expect_ == Expect::Name) return name();
    return fail("text after the value");
}

inline JsonScanner::Token JsonScanner::name() noexcept {
    if (at_ >= text_.size()) return fail("unexpected end of the text");
    if (text_[at_] != '"') return fail("expected a member's name");
    const std::size_t start = at_;
    if (!string()) return Token::Error;
    whole_ = std::string_view(text_.data() + start, at_ - start);
    skip_blanks();
    if (at_ >= text_.size()) return fail("unexpected end of the text");
    if (text_[at_] != ':') return fail("expected ':'");
    ++at_;
    expect_ = Expect::Value;
    return Token::Name;
}

inline JsonScanner::Token JsonScanner::close(bool object) noexcept {
    whole_ = std::string_view(text_.data() + at_, 1);
    ++at_;
    --depth_;
    return after_value(object ? Token::EndObject : Token::EndArray);
}

inline JsonScanner::Token JsonScanner::after_value(Token token) noexcept {
    expect_ = depth_ == 0 ? Expect::EndOfText : Expect::CommaOrEnd;
    return token;
}

// A value at at_, after any blanks before it.
inline JsonScanner::Token JsonScanner::value() noexcept {
    if (at_ >= text_.size()) return fail("unexpected end of the text");
    const std::size_t start = at_;
    const char* const data = text_.data();
    const auto literal = [&](std::string_view word, Token token) {
        if (text_.substr(start, word.size()) != word) return fail("not a value");
        whole_ = std::string_view(data + start, word.size());
        at_ += word.size();
        return after_value(token);
    };
    const char c = data[start];
    if (c == '-' || (c >= '0' && c <= '9')) {
        if (!number()) return Token::Error;
        whole_ = std::string_view(data + start, at_ - start);
        return after_value(Token::Number);
    }
    if (c == '"') {
        if (!string()) return Token::Error;
        whole_ = std::string_view(data + start, at_ - start);
        return after_value(Token::String);
    }
    if (c == '[' || c == '{') {
        if (depth_ == kMaxDepth) return fail("nested too deeply");
        ++at_;
        whole_ = std::string_view(data + start, 1);
        const bool object = c == '{';
        objects_ = (objects_ & ~(std::uint64_t{1} << depth_)) | std::uint64_t{object} << depth_;
        ++depth_;
        expect_ = object ? Expect::NameOrEnd : Expect::ValueOrEnd;
        return object ? Token::BeginObject : Token::BeginArray;
    }
    if (c == 't') return literal("true", Token::True);
    if (c == 'f') return literal("false", Token::False);
    if (c == 'n') return literal("null", Token::Null);
    return fail("not a value");
}

// A number, at its first character, '-' or a digit.
inline bool JsonScanner::number() noexcept {
    const char* const data = text_.data();
    const std::size_t size = text_.size();
    std::size_t at = at_;
    const auto is = [&](char c) { return at < size && data[at] == c; };
    // Past the digits at at; false when there are none.
    const auto digits = [&] {
        const std::size_t start = at;
        while (at < size && static_cast<unsigned char>(data[at] - '0') < 10) ++at;
        return at > start;
    };
    const auto refuse = [&](const char* why) {
        at_ = at;
        fail(why);
        return false;
    };
    if (data[at] == '-') ++at;
    if (is('0')) ++at;
    else if (!digits()) return refuse("a number without digits");
    if (is('.')) {
        ++at;
        if (!digits()) return refuse("a number without digits after its point");
    }
    if (is('e') || is('E')) {
        ++at;
        if (is('+') || is('-')) ++at;
        if (!digits()) return refuse("a number without digits in its exponent");
    }
    at_ = at;
    return true;
}

}  // namespace velkan
