#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "writers/output_buffer.h"
#include "writers/text.h"

namespace velkan {

// JSON text written in order: the writer keeps track of nesting, so callers
// only say what comes next, and lays the text out either indented by two
// spaces per level (one document for a person) or compact (one document per
// line). The text goes through an output buffer (output_buffer.h) to a file
// descriptor, into memory of a fixed size, or into a std::string. Nothing
// here throws; only the string form allocates. Documents nest at most
// sixteen levels deep.
class JsonWriter {
    static constexpr unsigned kMaxDepth = 16;
    // A comma, a newline and the indentation of the deepest level.
    static constexpr std::size_t kSeparatorRoom = 2 + 2 * kMaxDepth;
    static constexpr char kBlanks[2 * kMaxDepth + 1] = "                                ";
    static constexpr std::size_t kStringPart = 4096;

public:
    enum class Layout : std::uint8_t { Compact, Indented };

    // A good size for the buffer of a writer to a file descriptor: writes of
    // four blocks of 64 KiB (see OutputBuffer), few calls; and a little more,
    // so that what is left over after such a write, which the buffer moves
    // to its start, is short.
    static constexpr std::size_t kBufferSize = 4 * 65536 + 8192;
    // The most room the writer claims at once, which a buffer of a fixed
    // size must hold: a long string goes through in parts of this size.
    static constexpr std::size_t kMostClaimed = 6 * (kStringPart + 3) + 2 + kSeparatorRoom;

    static_assert(kMostClaimed <= OutputBuffer::kMostClaimed);

    // Where the writer stands in a document: how deep, whether each open
    // level has had a member yet, and whether a member's name was just
    // written. What the writer writes next depends on nothing else, so a
    // writer taken to another's place (go_to) writes there what that one
    // would, and a writer taken back goes on as if it had not left.
    class Place {
    public:
        bool operator==(const Place& other) const noexcept {
            if (depth_ != other.depth_ || after_key_ != other.after_key_) return false;
            for (unsigned d = 0; d < depth_ && d < kMaxDepth; ++d)
                if (has_members_[d] != other.has_members_[d]) return false;
            return true;
        }

    private:
        friend class JsonWriter;
        unsigned depth_ = 0;
        bool after_key_ = false;
        bool has_members_[kMaxDepth] = {};
    };
    Place place() const noexcept {
        Place p;
        p.depth_ = depth_;
        p.after_key_ = after_key_;
        std::memcpy(p.has_members_, has_members_, sizeof has_members_);
        return p;
    }
    void go_to(const Place& place) noexcept {
        depth_ = place.depth_;
        after_key_ = place.after_key_;
        std::memcpy(has_members_, place.has_members_, sizeof has_members_);
    }

    // Writes to the file descriptor through the buffer; a negative fd keeps
    // the text in the buffer alone, for callers that take it out with mark()
    // and since() (what does not fit is lost, and flush() says so).
    JsonWriter(int fd, std::span<char> buffer, Layout layout) noexcept : layout_(layout) {
        buffer_.start(fd, buffer.data(), buffer.size());
    }
    // Appends to the string; the string holds the whole text after flush(),
    // or once the writer is destroyed. (Only this form needs the C++ runtime
    // library; see output_string.cpp.)
    JsonWriter(std::string& text, Layout layout) : buffer_(text), layout_(layout) {}
    // Appends to the memory, as to a string (see OutputBuffer).
    JsonWriter(HeapArray<char>& memory, Layout layout) noexcept : buffer_(memory), layout_(layout) {}
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    Layout layout() const noexcept { return layout_; }

    void begin_object() noexcept { open('{'); }
    void end_object() noexcept { close('}'); }
    void begin_array() noexcept { open('['); }
    void end_array() noexcept { close(']'); }

    // The name of the next member of the current object (json_names.h has
    // the documents' names). Names are the program's own words and need no
    // escaping.
    template <std::size_t N>
    void key(const char (&name)[N]) noexcept {
        key_text(name, N - 1);
    }
    void key(std::string_view name) noexcept { key_text(name.data(), name.size()); }
    // A member whose value is a number: key(name) and number(value) in one.
    template <std::size_t N>
    void member(const char (&name)[N], std::int64_t value) noexcept {
        char* p = name_at(separator(buffer_.claim(kSeparatorRoom + N + 4 + kDecimalRoom)), name, N - 1);
        buffer_.commit(put_decimal(p, value));
    }

    void string(std::string_view text) noexcept;
    // A string whose text is known to need no escaping (see is_plain_text).
    void plain_string(std::string_view text) noexcept;
    void number(std::int64_t value) noexcept {
        buffer_.commit(put_decimal(separator(buffer_.claim(kSeparatorRoom + kDecimalRoom)), value));
    }
    void boolean(bool value) noexcept;
    void null() noexcept;

    // Ends a document that has been closed: a newline.
    void end_document() noexcept { buffer_.put('\n'); }

    // The next value, written by the caller as it is: what separates it from
    // the one before is written, and room for n bytes claimed after that;
    // the caller writes the value there and says where it ends with
    // commit(). A value of several levels must be laid out as the writer
    // lays out its levels at this depth.
    char* value_room(std::size_t n) noexcept { return separator(buffer_.claim(kSeparatorRoom + n)); }

    // Room for n bytes at the end of the buffer, for a caller that writes
    // them itself and then says where it stopped with commit().
    char* claim(std::size_t n) noexcept { return buffer_.claim(n); }
    void commit(char* end) noexcept { buffer_.commit(end); }
    // Text of such a caller, of any length, copied as it is.
    void put(std::string_view text) noexcept { buffer_.put(text); }

    // Everything written since mark() was taken, while nothing has been
    // written out in between.
    std::size_t mark() const noexcept { return buffer_.mark(); }
    std::string_view since(std::size_t mark) const noexcept { return buffer_.since(mark); }

    // Writes out everything buffered. Returns false when any of the text was
    // lost; error() is then the errno of the write that failed (ENOBUFS for
    // text that did not fit a writer with no file descriptor).
    bool flush() noexcept { return buffer_.flush(); }
    int error() const noexcept { return buffer_.error(); }
    // The buffer, for what it tells of the text written out.
    const OutputBuffer& buffer() const noexcept { return buffer_; }

private:
    void key_text(const char* name, std::size_t n) noexcept {
        if (n > kStringPart) [[unlikely]] {
            long_key(name, n);
            return;
        }
        buffer_.commit(name_at(separator(buffer_.claim(kSeparatorRoom + n + 4)), name, n));
        after_key_ = true;
    }
    // A name longer than the writer claims room for, written in parts.
    void long_key(const char* name, std::size_t n) noexcept;
    // A member's name and what follows it, at p.
    char* name_at(char* p, const char* name, std::size_t n) const noexcept {
        *p++ = '"';
        std::memcpy(p, name, n);
        p += n;
        *p++ = '"';
        *p++ = ':';
        if (layout_ == Layout::Indented) *p++ = ' ';
        return p;
    }

    // What every value is preceded by: the comma after an earlier sibling,
    // and in the indented layout a new line at the current depth.
    void separate() noexcept { buffer_.commit(separator(buffer_.claim(kSeparatorRoom))); }
    // The same at p, with room for it claimed beforehand.
    char* separator(char* p) noexcept {
        if (after_key_) {  // a member's value follows its name on the same line
            after_key_ = false;
            return p;
        }
        if (depth_ == 0) return p;
        bool& has_members = has_members_[depth_ - 1];
        if (has_members) *p++ = ',';
        has_members = true;
        if (layout_ == Layout::Indented) {
            *p++ = '\n';
            std::memcpy(p, kBlanks, 2 * kMaxDepth);  // a fixed size copies fastest
            p += 2 * depth_;
        }
        return p;
    }
    void open(char bracket) noexcept {
        char* p = separator(buffer_.claim(kSeparatorRoom + 1));
        *p++ = bracket;
        buffer_.commit(p);
        if (depth_ < kMaxDepth) has_members_[depth_] = false;
        ++depth_;
    }
    void close(char bracket) noexcept {
        --depth_;
        char* p = buffer_.claim(kSeparatorRoom + 1);
        if (layout_ == Layout::Indented && depth_ < kMaxDepth && has_members_[depth_]) {
            *p++ = '\n';
            std::memcpy(p, kBlanks, 2 * kMaxDepth);
            p += 2 * depth_;
        }
        *p++ = bracket;
        buffer_.commit(p);
    }

    OutputBuffer buffer_;
    Layout layout_;
    bool after_key_ = false;
    unsigned depth_ = 0;
    // For each open level: whether it has had a member yet.
    bool has_members_[kMaxDepth] = {};
};

// Writes text as the body of a JSON string (without the quotes) at out:
// quotes, backslashes and control characters escaped, valid UTF-8 kept as
// it is, and U+FFFD in place of each maximal run of bytes that starts a
// well-formed sequence but does not finish it (or of each byte that starts
// none), so that any bytes (a file name, say) give valid JSON.
// Writes at most six bytes for each byte of text; returns the new end.
char* escape_json(char* out, std::string_view text) noexcept;

// What a JSON string that escape_json wrote of the text holds: the text
// itself where it is valid UTF-8, U+FFFD where escape_json puts one. A file
// name that is not UTF-8 reads back from a document so. Writes at most three
// bytes for each byte of text; returns the new end.
char* write_json_string_value(char* out, std::string_view text) noexcept;

inline std::string json_string_value(std::string_view text) {
    std::string value(3 * text.size(), '\0');
    value.resize(static_cast<std::size_t>(write_json_string_value(value.data(), text) - value.data()));
    return value;
}

}  // namespace velkan
