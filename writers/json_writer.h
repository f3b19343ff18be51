#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "writers/output_buffer.h"

namespace velkan {

// JSON text is written through this class into a fixed buffer that is handed
// to a stream in large writes, as the text report is; the buffer is large, so
// a writer is best kept static. It keeps track of
// nesting, so callers only say what comes next; it lays the text out either
// indented by two spaces per level (one document for a person) or compact
// (one document per line). Nothing here allocates or throws.
class JsonWriter {
public:
    enum class Layout : std::uint8_t { Compact, Indented };

    static constexpr std::size_t kBufferSize = 131072;
    // Kept texts between two writes to the stream: as many as one gathering
    // write takes.
    static constexpr std::size_t kKeptPieces = 1024;

    // A writer with no stream keeps what it is given in its buffer, for
    // callers that take it out with mark() and since().
    constexpr JsonWriter(std::FILE* out, Layout layout) noexcept : buffer_(out), layout_(layout) {}
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    Layout layout() const noexcept { return layout_; }
    unsigned depth() const noexcept { return depth_; }

    // Forgets everything buffered and starts a new text in the given layout,
    // for the given stream (none: kept in the buffer).
    void restart(std::FILE* out, Layout layout) noexcept;

    void begin_object() noexcept { open('{'); }
    void end_object() noexcept { close('}'); }
    void begin_array() noexcept { open('['); }
    void end_array() noexcept { close(']'); }

    // The name of the next member of the current object. Names are the
    // program's own words and need no escaping.
    template <std::size_t N>
    void key(const char (&name)[N]) noexcept {
        char* p = separator(buffer_.claim(kSeparatorRoom + N + 3));
        *p++ = '"';
        std::memcpy(p, name, N - 1);
        p += N - 1;
        *p++ = '"';
        *p++ = ':';
        if (layout_ == Layout::Indented) *p++ = ' ';
        buffer_.commit(p);
        after_key_ = true;
    }

    void string(std::string_view text) noexcept;
    // A string whose text is known to need no escaping (see is_plain_text).
    void plain_string(std::string_view text) noexcept;
    void number(std::int64_t value) noexcept;
    void boolean(bool value) noexcept;
    void null() noexcept;

    // Ends a document that has been closed: a newline.
    void end_document() noexcept;
    // The caller has written, up to end in the room it claimed, the opening
    // of a document's top object and its first members, laid out as the
    // writer lays them out; what follows is the next member.
    void begin_document_written(const char* end) noexcept {
        buffer_.commit(end);
        depth_ = 1;
        has_members_[0] = true;
        after_key_ = false;
    }
    // The caller has written the end of the innermost `levels` levels itself,
    // laid out as the writer lays it out (and the document's newline, when
    // that closes the last of them).
    void end_written(unsigned levels) noexcept { depth_ -= levels; }

    // Takes the place of the next value without writing anything: the
    // caller writes that value's text with raw(), laid out by itself.
    void hole() noexcept { separate(); }
    // Text written as it is, with no separator.
    void raw(std::string_view text) noexcept { buffer_.put(text); }

    // Everything written since mark() was taken, while nothing has been
    // handed to the stream in between (claim() first to make sure).
    std::size_t mark() const noexcept { return buffer_.mark(); }
    std::string_view since(std::size_t mark) const noexcept { return buffer_.since(mark); }

    // Room for n bytes at the end of the buffer, for a caller that writes
    // them itself and then says where it stopped with commit().
    char* claim(std::size_t n) noexcept { return buffer_.claim(n); }
    void commit(const char* end) noexcept { buffer_.commit(end); }

    // The same for a caller that also writes kept text, up to `kept` pieces:
    // text that stays unchanged until the next flush (the fixed text of a
    // laid-out document), handed to the stream from where it lies, uncopied.
    using Gathering = OutputBuffer<kBufferSize, kKeptPieces>::Gathering;
    Gathering gather(std::size_t n, std::size_t kept) noexcept { return buffer_.gather(n, kept); }
    void commit(const Gathering& g) noexcept { buffer_.commit(g); }

    // Hands everything buffered to the stream. Returns false when any write
    // so far came up short.
    bool flush() noexcept { return buffer_.flush(); }


private:
    // What every value is preceded by: the comma after an earlier sibling,
    // and in the indented layout a new line at the current depth.
    void separate() noexcept;
    // The same at p, with room for it made beforehand.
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
    void open(char bracket) noexcept;
    void close(char bracket) noexcept;
    void newline_and_indent(unsigned depth) noexcept;

    static constexpr unsigned kMaxDepth = 16;
    // A comma, a newline and the indentation of the deepest level.
    static constexpr std::size_t kSeparatorRoom = 2 + 2 * kMaxDepth;
    static constexpr char kBlanks[2 * kMaxDepth + 1] = "                                ";

    OutputBuffer<kBufferSize, kKeptPieces> buffer_;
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

}  // namespace velkan
