#include "cli/directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "cli/companion.h"

namespace velkan {

bool is_directory(const char* path) noexcept {
    struct stat st;
    return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool list_directory(const char* program, const char* dir, std::vector<std::string>& names) {
    DIR* d = ::opendir(dir);
    if (d == nullptr) {
        say_about(program, dir, std::strerror(errno));
        return false;
    }
    const int fd = ::dirfd(d);
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(d);
        if (entry == nullptr) break;
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        if (entry->d_type == DT_DIR) continue;
        if ((entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) && ::fstatat(fd, entry->d_name, &st, 0) == 0 &&
            S_ISDIR(st.st_mode))
            continue;
        names.emplace_back(name);
    }
    const int error = errno;
    ::closedir(d);
    if (error == 0) return true;
    say_about(program, dir, std::strerror(error));
    return false;
}

}  // namespace velkan
