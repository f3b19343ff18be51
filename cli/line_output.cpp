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

bool LineOutput::finish(const char* program, const OutputBuffer& out) const noexcept {
    if (out.error() == 0) return finish_stdout(program, 0);
    std::fflush(stdout);
    const char* reason = std::strerror(out.error());
    const bool cut_off = out.line_end() != out.written();
    if (regular_) {
        const auto cut = static_cast<off_t>(start_ + out.line_end());
        if (!cut_off || ::ftruncate(fd_, cut) == 0) {
            if (cut_off) ::lseek(fd_, cut, SEEK_SET);
            std::fprintf(stderr, "%s: standard output: %s; the file ends with its last whole line\n", program,
                         reason);
        } else {
            std::fprintf(stderr, "%s: standard output: %s: its last line is incomplete (not cut back: %s)\n",
                         program, reason, std::strerror(errno));
        }
    } else if (cut_off) {
        std::fprintf(stderr, "%s: standard output: %s: its last line is incomplete\n", program, reason);
    } else {
        std::fprintf(stderr, "%s: standard output: %s\n", program, reason);
    }
    std::fclose(stdout);
    return false;
}

}  // namespace velkan
