#include "writers/output_buffer.h"

#include <cerrno>
#include <unistd.h>

namespace velkan {

int write_all(int fd, const char* text, std::size_t n) noexcept {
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
    }
    return 0;
}

void OutputBuffer::make_room(std::size_t n) noexcept {
    if (grow_ != nullptr) {
        grow_(*this, n);
        return;
    }
    if (fd_ < 0) {
        error_ = ENOBUFS;  // the memory is full: what it held is lost
    } else if (error_ == 0) {
        error_ = write_all(fd_, begin_, static_cast<std::size_t>(next_ - begin_));
    }
    next_ = begin_;
}

void OutputBuffer::put_long(std::string_view text) noexcept {
    if (grow_ != nullptr) make_room(text.size());
    while (!text.empty()) {
        if (next_ == end_) make_room(1);
        if (next_ == end_) return;  // a buffer with no memory: the text is lost
        std::size_t n = static_cast<std::size_t>(end_ - next_);
        if (n > text.size()) n = text.size();
        std::memcpy(next_, text.data(), n);
        next_ += n;
        text.remove_prefix(n);
    }
}

bool OutputBuffer::flush() noexcept {
    if (grow_ != nullptr) {
        grow_(*this, 0);
    } else if (fd_ >= 0) {
        if (error_ == 0) error_ = write_all(fd_, begin_, static_cast<std::size_t>(next_ - begin_));
        next_ = begin_;
    }
    return error_ == 0;
}

}  // namespace velkan
