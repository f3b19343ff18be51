#include "cli/path_spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace velkan {

PathSpool::~PathSpool() {
    if (file_ >= 0) close(file_);
}

bool PathSpool::trouble(int error) {
    std::fprintf(stderr, "%s: the list cannot be kept: %s\n", program_,
                 std::strerror(error != 0 ? error : EIO));
    failed_ = true;
    return false;
}

bool PathSpool::spill() {
    if (file_ < 0) {
        const char* dir = std::getenv("TMPDIR");
        std::string name = dir != nullptr && dir[0] != '\0' ? dir : "/tmp";
        name += "/velkan-list-XXXXXX";
        file_ = mkostemp(name.data(), O_CLOEXEC);
        if (file_ < 0) return trouble(errno);
        unlink(name.c_str());  // gone with the descriptor
    }
    for (std::size_t done = 0; done < memory_.size();) {
        // Written in order at the file's offset, which reads (pread) leave alone.
        const ssize_t n = write(file_, memory_.data() + done, memory_.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return trouble(n < 0 ? errno : EIO);
        done += static_cast<std::size_t>(n);
    }
    in_file_ += memory_.size();
    memory_.clear();
    return true;
}

bool PathSpool::add(const char* path) {
    if (failed_) return false;
    memory_.append(path).push_back('\0');
    ++count_;
    return memory_.size() < kSpoolMemory || spill();
}

bool PathSpool::for_each(ListedPathVisitor visit, void* context) {
    if (failed_) return false;
    // The file's paths, read back a block at a time; a path cut by the end
    // of a block is finished with the next.
    std::string block(kSpoolMemory, '\0');
    std::string cut;
    for (std::size_t at = 0; at < in_file_;) {
        const ssize_t n = pread(file_, block.data(), std::min(block.size(), in_file_ - at),
                                static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return trouble(n < 0 ? errno : EIO);
        at += static_cast<std::size_t>(n);
        const char* p = block.data();
        const char* end = p + n;
        while (p < end) {
            const char* nul = static_cast<const char*>(std::memchr(p, '\0', static_cast<std::size_t>(end - p)));
            if (nul == nullptr) {
                cut.append(p, end);
                break;
            }
            if (cut.empty()) {
                visit(context, p);
            } else {
                cut.append(p, nul);
                visit(context, cut.c_str());
                cut.clear();
            }
            p = nul + 1;
        }
    }
    for (std::size_t at = 0; at < memory_.size(); at = memory_.find('\0', at) + 1)
        visit(context, memory_.data() + at);
    return true;
}

}  // namespace velkan
