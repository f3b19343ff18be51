#include "cli/read_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace velkan {

WholeFile read_whole(int fd, std::size_t limit) {
    WholeFile result;
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result.error = errno;
            result.bytes.clear();
            return result;
        }
        if (n == 0) {
            result.status = ReadStatus::Read;
            return result;
        }
        if (result.bytes.size() + static_cast<std::size_t>(n) > limit) {
            result.status = ReadStatus::TooLarge;
            result.bytes.clear();
            return result;
        }
        result.bytes.insert(result.bytes.end(), buffer, buffer + n);
    }
}

WholeFile read_whole(const char* path, std::size_t limit) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        WholeFile failed;
        failed.error = errno;
        return failed;
    }
    WholeFile result = read_whole(fd, limit);
    ::close(fd);  // opened for reading only: closing cannot lose anything
    return result;
}

}  // namespace velkan
