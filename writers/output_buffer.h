#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace velkan {

template <typename T>
class HeapArray;

// Writes the n bytes at text to the file descriptor with write(2): it goes
// on after a short write and retries a call interrupted by a signal. Returns
// 0 when all of it was written, else the errno of the write that failed.
int write_all(int fd, const char* text, std::size_t n) noexcept;
// The same, adding to `written` the bytes that did get written, also when a
// write failed.
int write_all(int fd, const char* text, std::size_t n, std::size_t& written) noexcept;

// Text assembled in place in a buffer and written out in large writes: the
// writers claim() room at the end of the buffer, write their text there and
// commit() where it ends. The buffer goes one of four ways:
//  - to a file descriptor: when the room claimed is not left, and at flush(),
//    the text is written with write_all(); after a write that failed nothing
//    more is written, so the file has all the text up to some point, with no
//    gap, and error() is that write's errno;
//  - into memory of a fixed size, for owners that take the text out with
//    mark() and since(): when the room claimed is not left, all it held is
//    dropped and error() is ENOBUFS, so text claimed at once is kept whole or
//    lost whole;
//  - into a std::string (output_string.cpp), after what it held, growing as
//    needed: the string has its final size after flush() or when the buffer
//    is destroyed;
//  - into a HeapArray<char> (output_memory.cpp), the same way, for programs
//    that need nothing from the C++ runtime library. When the memory runs
//    out, the text is lost and error() is ENOMEM; the buffer then goes on
//    over memory of its own of kMostClaimed bytes, keeping nothing.
// Every writer claims at most kMostClaimed bytes at once.
// A buffer made by the default constructor goes nowhere until start().
class OutputBuffer {
public:
    static constexpr std::size_t kMostClaimed = 32768;

    constexpr OutputBuffer() noexcept = default;
    // Into the string; defined in another translation unit, so that programs
    // that do not use it need nothing from the C++ runtime library.
    explicit OutputBuffer(std::string& text);
    // Into the memory, after what it held; defined apart for the same reason.
    explicit OutputBuffer(HeapArray<char>& memory) noexcept;
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;
    ~OutputBuffer() {
        if (grow_ != nullptr) grow_(*this, 0);
    }

    // Starts again over the given memory, to the file descriptor (or, when
    // fd is negative, into the memory alone), forgetting everything before.
    void start(int fd, char* memory, std::size_t size) noexcept {
        begin_ = next_ = memory;
        end_ = memory + size;
        fd_ = fd;
        error_ = 0;
        written_ = 0;
        line_end_ = 0;
    }

    // Room for at least n bytes: no more than the memory's size, for a
    // buffer of a fixed size.
    char* claim(std::size_t n) noexcept {
        if (static_cast<std::size_t>(end_ - next_) < n) make_room(n);
        return next_;
    }
    void commit(char* end) noexcept { next_ = end; }

    void put(char c) noexcept { *claim(1) = c, ++next_; }
    void put(std::string_view text) noexcept {
        if (static_cast<std::size_t>(end_ - next_) < text.size()) {
            put_long(text);
            return;
        }
        if (!text.empty()) std::memcpy(next_, text.data(), text.size());
        next_ += text.size();
    }

    // Where the text has got to, and everything written since then, while
    // none of it has been written out.
    std::size_t mark() const noexcept { return static_cast<std::size_t>(next_ - begin_); }
    std::string_view since(std::size_t mark) const noexcept {
        return {begin_ + mark, static_cast<std::size_t>(next_ - begin_) - mark};
    }

    // Writes out (or, for a string, settles) everything buffered. Returns
    // false when any of the text was lost.
    bool flush() noexcept;
    // The errno of the first failure, 0 when there was none.
    int error() const noexcept { return error_; }
    // For a buffer to a file descriptor: how many bytes reached it, and how
    // many up to the end of the last line among them (its newline
    // included), so that the owner of text made of lines can tell, after a
    // failure, where the whole lines that got out end.
    unsigned long long written() const noexcept { return written_; }
    unsigned long long line_end() const noexcept { return line_end_; }

private:
    // Writes out the buffer, for room to go on.
    void make_room(std::size_t n) noexcept;
    // Text longer than the room left, in as many parts as it takes.
    void put_long(std::string_view text) noexcept;
    // The first n bytes of the buffer to the file descriptor, unless a write
    // failed before.
    void write_out(std::size_t n) noexcept;

    char* begin_ = nullptr;
    char* next_ = nullptr;
    char* end_ = nullptr;
    int fd_ = -1;
    int error_ = 0;
    unsigned long long written_ = 0;
    unsigned long long line_end_ = 0;
    // For a string or a HeapArray: gives the buffer room for n more bytes
    // (none: makes the string or the array hold exactly what was written).
    void (*grow_)(OutputBuffer&, std::size_t n) = nullptr;
    void* grown_ = nullptr;  // the string or the array

    friend void grow_string(OutputBuffer&, std::size_t);
    friend void grow_memory(OutputBuffer&, std::size_t);
};

}  // namespace velkan
