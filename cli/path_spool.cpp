#include "cli/path_spool.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace velkan {

PathSpool::~PathSpool() {
    if (file_ != nullptr) std::fclose(file_);
}

bool PathSpool::trouble(int error) {
    std::fprintf(stderr, "%s: the list cannot be kept: %s\n", program_,
                 std::strerror(error != 0 ? error : EIO));
    failed_ = true;
    return false;
}

bool PathSpool::spill() {
    if (file_ == nullptr) {
        const char* dir = std::getenv("TMPDIR");
        std::string name = dir != nullptr && dir[0] != '\0' ? dir : "/tmp";
        name += "/velkan-list-XXXXXX";
        const int fd = mkstemp(name.data());
        if (fd < 0) return trouble(errno);
        unlink(name.c_str());  // gone with the last descriptor
        file_ = fdopen(fd, "w+");
        if (file_ == nullptr) {
            const int error = errno;
            close(fd);
            return trouble(error);
        }
    }
    errno = 0;
    if (std::fwrite(memory_.data(), 1, memory_.size(), file_) != memory_.size())
        return trouble(errno);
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
    if (file_ != nullptr) {
        errno = 0;
        if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0) return trouble(errno);
        char* path = nullptr;
        std::size_t capacity = 0;
        errno = 0;
        while (getdelim(&path, &capacity, '\0', file_) > 0) {
            visit(context, path);
            errno = 0;
        }
        const bool error = std::ferror(file_) != 0;
        std::free(path);
        if (error) return trouble(errno);
        // Appending again, after what is there.
        if (std::fseek(file_, 0, SEEK_END) != 0) return trouble(errno);
    }
    for (std::size_t at = 0; at < memory_.size(); at = memory_.find('\0', at) + 1)
        visit(context, memory_.data() + at);
    return true;
}

}  // namespace velkan
