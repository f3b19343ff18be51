#include "cli/line_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/companion.h"

namespace velkan {

LineOutput::LineOutput(int fd) noexcept : fd_(fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
    const int flags = ::fcntl(fd, F_GETFL);
    // Appended text starts at the file's end, whatever the offset says.
    const off_t start = flags >= 0 && (flags & O_APPEND) != 0 ? st.st_size : ::lseek(fd, 0, SEEK_CUR);
    if (start < 0) return;
    regular_ = true;
    start_ = static_cast<unsigned long long>(start);
}

long long last_line_end(int fd, unsigned long long start, unsigned long long end) noexcept {
    char memory[4096];
    while (end > start) {
        const unsigned long long n = end - start < sizeof memory ? end - start : sizeof memory;
        const unsigned long long from = end - n;
        ssize_t got;
        do {
            got = ::pread(fd, memory, n, static_cast<off_t>(from));
        } while (got < 0 && errno == EINTR);
        if (got != static_cast<ssize_t>(n)) return -1;
        for (unsigned long long i = n; i > 0; --i)
            if (memory[i - 1] == '\n') return static_cast<long long>(from + i);
        end = from;
    }
    return static_cast<long long>(start);
}

bool LineOutput::finish(const char* program, const OutputBuffer& out) const noexcept {
    if (out.error() == 0) return finish_stdout(program, 0);
    std::fflush(stdout);
    const char* reason = std::strerror(out.error());
    if (regular_) {
        const long long cut = last_line_end(fd_, start_, start_ + out.written());
        if (cut >= 0 && ::ftruncate(fd_, static_cast<off_t>(cut)) == 0) {
            ::lseek(fd_, static_cast<off_t>(cut), SEEK_SET);
            std::fprintf(stderr, "%s: standard output: %s; cut back to its last whole line\n", program, reason);
        } else {
            const int error = cut >= 0 ? errno : EIO;
            std::fprintf(stderr, "%s: standard output: %s: its last line is incomplete (not cut back: %s)\n",
                         program, reason, std::strerror(error));
        }
    } else if (out.written() > 0 && out.last_written() != '\n') {
        std::fprintf(stderr, "%s: standard output: %s: its last line is incomplete\n", program, reason);
    } else {
        std::fprintf(stderr, "%s: standard output: %s\n", program, reason);
    }
    std::fclose(stdout);
    return false;
}

}  // namespace velkan
