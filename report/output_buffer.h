#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace velkan {

// Text gathered in a fixed buffer of N bytes and handed to a stream in large
// writes. The writers assemble their text in place: claim() gives room at the
// end of the buffer, commit() says how much was used. A write that comes up
// short is remembered and told by flush(). A buffer with no stream keeps what
// it is given, for owners that take it out again with mark() and since();
// what would not fit is lost, and flush() says so.
//
// The buffer is zero-initialized and nothing in it points to itself, so a
// static one is laid out by the compiler and costs no code to start; a large
// one is best kept static.
template <std::size_t N>
class OutputBuffer {
public:
    constexpr explicit OutputBuffer(std::FILE* out) noexcept : out_(out) {}
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;

    // Forgets everything buffered and starts again for the given stream.
    void restart(std::FILE* out) noexcept {
        out_ = out;
        used_ = 0;
        failed_ = false;
    }

    // Room for at least n bytes (n no more than N).
    char* claim(std::size_t n) noexcept {
        if (N - used_ < n) drain();
        return data_ + used_;
    }
    void commit(const char* end) noexcept { used_ = static_cast<std::size_t>(end - data_); }

    void put(char c) noexcept {
        *claim(1) = c;
        ++used_;
    }
    void put(std::string_view text) noexcept {
        if (text.size() > N - used_) {
            drain();
            if (text.size() > N) {  // too long to keep: straight to the stream
                write(text.data(), text.size());
                return;
            }
        }
        if (!text.empty()) std::memcpy(data_ + used_, text.data(), text.size());
        used_ += text.size();
    }

    std::size_t mark() const noexcept { return used_; }
    // Everything put since mark() was taken, when nothing was written out
    // in between.
    std::string_view since(std::size_t mark) const noexcept {
        return {data_ + mark, used_ - mark};
    }

    // Writes out everything buffered. Returns false when any write so far
    // came up short; the stream's own buffer is left to its close.
    bool flush() noexcept {
        drain();
        return !failed_;
    }

private:
    void drain() noexcept {
        write(data_, used_);
        used_ = 0;
    }
    void write(const char* text, std::size_t n) noexcept {
        if (n == 0) return;
        if (out_ == nullptr || std::fwrite(text, 1, n, out_) != n) failed_ = true;
    }

    std::FILE* out_;
    std::size_t used_ = 0;
    bool failed_ = false;
    char data_[N] = {};
};

}  // namespace velkan
