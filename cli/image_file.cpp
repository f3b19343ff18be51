#include "cli/image_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "writers/file_name.h"
#include "writers/output_buffer.h"

namespace velkan {

WholeFile read_whole(std::FILE* file, std::size_t limit) {
    WholeFile result;
    std::uint8_t buffer[65536];
    for (;;) {
        errno = 0;
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, file);
        if (result.bytes.size() + n > limit) {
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

WholeFile read_whole(const char* path, std::size_t limit) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        WholeFile failed;
        failed.error = errno;
        return failed;
    }
    WholeFile result = read_whole(file, limit);
    std::fclose(file);  // opened for reading only: closing cannot lose anything
    return result;
}

namespace {

std::string reason(const std::string& path, int error) { return shown_name(path) + ": " + std::strerror(error); }

std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

mode_t new_file_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Reads from the descriptor to the end of the file.
WholeFile read_descriptor(int fd) {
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
        if (result.bytes.size() + static_cast<std::size_t>(n) > kMaxImageFile) {
            result.status = ReadStatus::TooLarge;
            result.bytes.clear();
            return result;
        }
        result.bytes.insert(result.bytes.end(), buffer, buffer + n);
    }
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The file a path names, symbolic links followed; empty, with errno set,
// when a link leads nowhere.
std::string resolved(const std::string& path) {
    struct stat link {};
    if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
    char* file = realpath(path.c_str(), nullptr);
    if (file == nullptr) return {};
    std::string result = file;
    std::free(file);
    return result;
}

// The names of a file's extended attributes. A file system without them
// has none. False, with errno set, when they cannot be listed.
bool attribute_names(int fd, std::vector<std::string>& names) {
    names.clear();
    std::vector<char> list;
    for (;;) {
        const ssize_t size = flistxattr(fd, nullptr, 0);
        if (size < 0) return errno == ENOTSUP;
        list.resize(static_cast<std::size_t>(size));
        const ssize_t n = size == 0 ? 0 : flistxattr(fd, list.data(), list.size());
        if (n < 0 && errno == ERANGE) continue;  // one was added meanwhile
        if (n < 0) return false;
        list.resize(static_cast<std::size_t>(n));
        break;
    }
    for (std::size_t at = 0; at < list.size();) {
        const std::size_t end = std::find(list.begin() + static_cast<std::ptrdiff_t>(at), list.end(), '\0') -
                                list.begin();
        names.emplace_back(list.data() + at, end - at);
        at = end + 1;
    }
    return true;
}

// The value of one; false, with errno set, when it cannot be read.
bool attribute_value(int fd, const std::string& name, std::vector<char>& value) {
    for (;;) {
        const ssize_t size = fgetxattr(fd, name.c_str(), nullptr, 0);
        if (size < 0) return false;
        value.resize(static_cast<std::size_t>(size));
        const ssize_t n = size == 0 ? 0 : fgetxattr(fd, name.c_str(), value.data(), value.size());
        if (n < 0 && errno == ERANGE) continue;
        if (n < 0) return false;
        value.resize(static_cast<std::size_t>(n));
        return true;
    }
}

// What a failure to keep something of the old file says.
std::string not_kept(const std::string& path, const std::string& what, int error) {
    return shown_name(path) + ": cannot keep " + what + ": " + std::strerror(error) + "; nothing written";
}

std::string attribute_called(const std::string& name) {
    // The access ACL is kept by the kernel as this extended attribute.
    return name == "system.posix_acl_access" ? "the ACL" : "the extended attribute " + name;
}

// Gives the new file exactly the old file's extended attributes: each of
// the old one's, and none of those the new file was given on its making
// (such as an ACL from the directory's default ACL). Empty on success.
std::string copy_attributes(const std::string& path, int from, int to) {
    std::vector<std::string> wanted, given;
    if (!attribute_names(from, wanted)) return not_kept(path, "the extended attributes", errno);
    if (!attribute_names(to, given)) return not_kept(path, "the extended attributes", errno);
    for (const std::string& name : given) {
        if (std::find(wanted.begin(), wanted.end(), name) != wanted.end()) continue;
        if (fremovexattr(to, name.c_str()) != 0)
            return shown_name(path) + ": the new file came with " + attribute_called(name) +
                   ", which the file lacks, and it cannot be removed: " + std::strerror(errno) + "; nothing written";
    }
    std::vector<char> value, present;
    for (const std::string& name : wanted) {
        if (!attribute_value(from, name, value)) {
            if (errno == ENODATA) continue;  // removed meanwhile
            return not_kept(path, attribute_called(name), errno);
        }
        // One the new file has already (a security label) is left alone.
        if (std::find(given.begin(), given.end(), name) != given.end() && attribute_value(to, name, present) &&
            present == value)
            continue;
        if (fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0)
            return not_kept(path, attribute_called(name), errno);
    }
    return {};
}

// The signals that end a run from outside. While the new file has its name,
// their handler removes it and then ends the process by the same signal, as
// if it had not been caught. It uses only async-signal-safe calls on a name
// made beforehand.
constexpr int kEndingSignals[] = {SIGHUP, SIGINT, SIGTERM};
volatile std::sig_atomic_t g_armed = 0;
const char* volatile g_temporary = nullptr;

extern "C" void remove_temporary_and_end(int signal) {
    const int saved = errno;
    if (g_armed != 0) ::unlink(g_temporary);
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal, &default_action, nullptr);
    // Blocked while the handler runs: delivered, with the default action, as
    // it returns.
    raise(signal);
    errno = saved;
}

// The new file, under a name of its own in the directory, from its making
// until it is renamed or removed. The handlers are installed only for that
// time, and not for a signal that was ignored (as under nohup). The name is
// made, armed and disarmed with the signals blocked, so that the handler
// never removes a name this run did not make, nor one it has renamed.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& directory) : name_(directory + "/.velkan-XXXXXX") {}
    ~TemporaryFile() { remove(); }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // The descriptor of the new file, or -1 with errno set.
    int create() {
        block();
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
            struct sigaction action {};
            action.sa_handler = remove_temporary_and_end;
            sigemptyset(&action.sa_mask);
            for (const int s : kEndingSignals) sigaddset(&action.sa_mask, s);
            sigaction(kEndingSignals[i], nullptr, &previous_[i]);
            if (previous_[i].sa_handler != SIG_IGN) sigaction(kEndingSignals[i], &action, nullptr);
        }
        fd_ = mkostemp(name_.data(), O_CLOEXEC);
        const int error = errno;
        if (fd_ >= 0) {
            g_temporary = name_.c_str();
            g_armed = 1;
        } else {
            restore();
        }
        unblock();
        errno = error;
        return fd_;
    }

    const std::string& name() const { return name_; }

    // Closes the new file; false, with errno set, when its bytes may be lost.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

    // Renames it over the target; 0 or the errno of the rename, the new file
    // then being removed.
    int rename_to(const std::string& target) {
        block();
        const int error = std::rename(name_.c_str(), target.c_str()) == 0 ? 0 : errno;
        if (error != 0) ::unlink(name_.c_str());
        disarm();
        unblock();
        return error;
    }

    // Closes and removes it, where not done yet.
    void remove() {
        if (fd_ >= 0) close();
        if (g_armed == 0 || g_temporary != name_.c_str()) return;
        block();
        ::unlink(name_.c_str());
        disarm();
        unblock();
    }

private:
    void block() {
        sigset_t set;
        sigemptyset(&set);
        for (const int s : kEndingSignals) sigaddset(&set, s);
        sigprocmask(SIG_BLOCK, &set, &mask_);
    }
    void unblock() { sigprocmask(SIG_SETMASK, &mask_, nullptr); }
    void disarm() {
        g_armed = 0;
        g_temporary = nullptr;
        restore();
    }
    void restore() {
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) sigaction(kEndingSignals[i], &previous_[i], nullptr);
    }

    std::string name_;
    int fd_ = -1;
    sigset_t mask_{};
    struct sigaction previous_[std::size(kEndingSignals)] {};
};

}  // namespace

ReplacedFile::~ReplacedFile() {
    if (fd_ >= 0) ::close(fd_);  // and with it the lock
}

std::string ReplacedFile::lock(const std::string& path, LockOptions options) {
    path_ = path;
    for (;;) {
        target_ = resolved(path);
        if (target_.empty()) return reason(path, errno);
        struct stat st {};
        if (stat(target_.c_str(), &st) != 0) {
            if (errno == ENOENT && !options.must_exist) return {};  // a new file: nothing to lock or keep
            return reason(path, errno);
        }
        // Refused before it is opened: opening a FIFO or a device may
        // block, or take what a writer meant for someone else.
        if (S_ISDIR(st.st_mode) && options.must_exist) return reason(path, EISDIR);
        if (!S_ISREG(st.st_mode)) return shown_name(path) + ": not a regular file";
        if (options.writable && faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) {
            if (errno == EACCES) return shown_name(path) + ": not writable: " + std::strerror(errno) + "; --force replaces it anyway";
            if (errno == EROFS || errno == EPERM) return reason(path, errno);
        }
        // For -o the file is not read: one the user may only write is locked too.
        const int flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        int fd = ::open(target_.c_str(), O_RDONLY | flags);
        if (fd < 0 && errno == EACCES && !options.must_exist) fd = ::open(target_.c_str(), O_WRONLY | flags);
        if (fd < 0) {
            if (errno == ENOENT) continue;  // replaced or removed since
            return reason(path, errno);
        }
        int locked;
        while ((locked = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (locked != 0 || fstat(fd, &old_) != 0) {
            const int error = errno;
            ::close(fd);
            return shown_name(path) + ": cannot lock it: " + std::strerror(error) + "; nothing written";
        }
        if (!S_ISREG(old_.st_mode)) {
            ::close(fd);
            return shown_name(path) + ": not a regular file";
        }
        // The lock holds only while its file is the one at the path: the run
        // that had it before may have renamed a new file over it meanwhile.
        struct stat now {};
        if (stat(target_.c_str(), &now) == 0 && same_file(now, old_)) {
            fd_ = fd;
            return {};
        }
        ::close(fd);
    }
}

WholeFile ReplacedFile::read() const { return read_descriptor(fd_); }

Replacement ReplacedFile::replace(std::span<const std::uint8_t> bytes) {
    const auto failed = [](std::string message) { return Replacement{ReplaceOutcome::Failed, std::move(message)}; };
    const std::string directory = directory_of(target_);
    TemporaryFile temporary(directory);
    const int fd = temporary.create();
    if (fd < 0) return failed(shown_name(path_) + ": cannot create a file in " + shown_name(directory) + ": " + std::strerror(errno));

    // The bytes first: writing to a file clears its set-user-ID bit and its
    // capabilities, which are set afterwards.
    if (const int error = write_all(fd, reinterpret_cast<const char*>(bytes.data()), bytes.size()); error != 0)
        return failed(reason(path_, error));
    if (fd_ >= 0) {
        // Root may give the file to anyone; another user only to a group of
        // its own. What cannot be kept stops the replacement.
        struct stat made {};
        if (fstat(fd, &made) != 0) return failed(reason(path_, errno));
        if (made.st_uid != old_.st_uid && fchown(fd, old_.st_uid, static_cast<gid_t>(-1)) != 0)
            return failed(not_kept(path_, "the owner", errno));
        if (made.st_gid != old_.st_gid && fchown(fd, static_cast<uid_t>(-1), old_.st_gid) != 0)
            return failed(not_kept(path_, "the group", errno));
        const std::string lost = copy_attributes(path_, fd_, fd);
        if (!lost.empty()) return failed(lost);
    }
    // Last, since giving a file away clears its set-ID bits; with an ACL the
    // group bits are its mask, which this leaves as it was.
    if (fchmod(fd, fd_ >= 0 ? (old_.st_mode & 07777) : new_file_mode()) != 0) return failed(reason(path_, errno));
    if (fsync(fd) != 0) return failed(reason(path_, errno));
    if (!temporary.close()) return failed(reason(path_, errno));
    if (const int error = temporary.rename_to(target_); error != 0) return failed(reason(path_, error));

    // The rename itself reaches the disk with the directory.
    const int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return {ReplaceOutcome::NotDurable,
                shown_name(path_) + ": written, but the directory could not be opened to sync it: " + std::strerror(errno)};
    const bool synced = fsync(dir) == 0 || errno == EINVAL;
    const int error = errno;
    ::close(dir);
    if (!synced)
        return {ReplaceOutcome::NotDurable,
                shown_name(path_) + ": written, but the directory could not be synced: " + std::strerror(error)};
    return {ReplaceOutcome::Replaced, {}};
}

}  // namespace velkan
