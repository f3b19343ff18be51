#include "writers/output_buffer.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace velkan {

int write_all(int fd, const char* text, std::size_t n) noexcept {
    std::size_t written = 0;
    return write_all(fd, text, n, written);
}

int write_all(int fd, const char* text, std::size_t n, std::size_t& written_in_all) noexcept {
    while (n > 0) {
        const ssize_t written = ::write(fd, text, n);
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // A write that takes nothing of a non-empty text would never end.
        if (written == 0) return EIO;
        text += written;
        n -= static_cast<std::size_t>(written);
        written_in_all += static_cast<std::size_t>(written);
    }
    return 0;
}

void OutputBuffer::write_out(std::size_t n) noexcept {
    if (error_ != 0 || n == 0) return;
    std::size_t written = 0;
    error_ = write_all(fd_, begin_, n, written);
    const std::size_t newline = std::string_view(begin_, written).rfind('\n');
    if (newline != std::string_view::npos) line_end_ = written_ + newline + 1;
    written_ += written;
}

void OutputBuffer::make_room(std::size_t n) noexcept {
    if (grow_ != nullptr) {
        grow_(*this, n);
        return;
    }
    if (fd_ < 0) {
        if (error_ == 0) error_ = ENOBUFS;  // the memory is full: what it held is lost
        next_ = begin_;
        return;
    }
    // Whole blocks of 64 KiB are written, the rest kept for the next write:
    // writes to a file that start or end inside such a block cost the kernel
    // a third more system time (measured: writes of 131,072 bytes after one of
    // 4,096, or of 114,688 or 139,264 bytes, against 131,072 or 196,608).
    constexpr std::size_t kBlock = 65536;
    const auto used = static_cast<std::size_t>(next_ - begin_);
    std::size_t whole = used - used % kBlock;
    if (static_cast<std::size_t>(end_ - begin_) - (used - whole) < n) whole = used;
    write_out(whole);
    std::memmove(begin_, begin_ + whole, used - whole);
    next_ = begin_ + (used - whole);
}

void OutputBuffer::put_long(std::string_view text) noexcept {
    while (!text.empty()) {
        make_room(text.size());  // all of it, or as much as the memory holds
        const std::size_t n = std::min(static_cast<std::size_t>(end_ - next_), text.size());
        if (n == 0) return;  // a buffer with no memory: the text is lost
        std::memcpy(next_, text.data(), n);
        next_ += n;
        text.remove_prefix(n);
    }
}

bool OutputBuffer::flush() noexcept {
    if (grow_ != nullptr) {
        grow_(*this, 0);
    } else if (fd_ >= 0) {
        write_out(static_cast<std::size_t>(next_ - begin_));
        next_ = begin_;
    }
    return error_ == 0;
}

}  // namespace velkan
