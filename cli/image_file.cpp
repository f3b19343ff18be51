#include "cli/image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace velkan {

WholeFile read_whole(std::FILE* file) {
    WholeFile result;
    std::uint8_t buffer[65536];
    for (;;) {
        errno = 0;
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, file);
        if (result.bytes.size() + n > kMaxImageFile) {
            result.status = ReadStatus::TooLarge;
            result.bytes.clear();
            return result;
        }
        result.bytes.insert(result.bytes.end(), buffer, buffer + n);
        if (n == sizeof buffer) continue;
        if (std::ferror(file)) {
            result.status = ReadStatus::Failed;
            result.error = errno != 0 ? errno : EIO;
            result.bytes.clear();
            return result;
        }
        result.status = ReadStatus::Read;
        return result;
    }
}

WholeFile read_whole(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        WholeFile failed;
        failed.error = errno;
        return failed;
    }
    WholeFile result = read_whole(file);
    std::fclose(file);  // opened for reading only: closing cannot lose anything
    return result;
}

namespace {

std::string reason(const std::string& path, int error) { return path + ": " + std::strerror(error); }

std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

mode_t new_file_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::string replace_file(const std::string& path, std::span<const std::uint8_t> bytes) {
    // The file to replace: a symbolic link stays and its target is replaced.
    std::string target = path;
    struct stat link {};
    if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        char* resolved = realpath(path.c_str(), nullptr);
        if (resolved == nullptr) return reason(path, errno);
        target = resolved;
        std::free(resolved);
    }

    struct stat old {};
    const bool exists = stat(target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT) return reason(path, errno);
    if (exists && !S_ISREG(old.st_mode)) return path + ": not a regular file";
    const mode_t mode = exists ? (old.st_mode & 07777) : new_file_mode();

    const std::string directory = directory_of(target);
    std::string temporary = directory + "/." + name_of(target) + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0)
        return path + ": cannot create a file in " + directory + ": " + std::strerror(errno);

    const auto give_up = [&](int error) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return reason(path, error);
    };
    // Only root may give a file away; anyone else keeps the file as their own.
    if (exists && (old.st_uid != geteuid() || old.st_gid != getegid()))
        if (fchown(fd, old.st_uid, old.st_gid) != 0 && errno != EPERM) return give_up(errno);
    if (fchmod(fd, mode) != 0) return give_up(errno);
    if (!write_all(fd, bytes)) return give_up(errno);
    if (fsync(fd) != 0) return give_up(errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return reason(path, error);
    }
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return reason(path, error);
    }
    // The rename itself reaches the disk with the directory.
    const int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        const bool synced = fsync(dir) == 0 || errno == EINVAL;
        const int error = errno;
        ::close(dir);
        if (!synced) return path + ": written, but the directory could not be synced: " + std::strerror(error);
    }
    return {};
}

}  // namespace velkan
