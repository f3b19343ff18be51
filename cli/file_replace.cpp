#include "cli/file_replace.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "writers/file_name.h"
#include "writers/output_buffer.h"

namespace velkan {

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

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The file a path names, symbolic links followed; empty, with errno set,
// when a link leads nowhere. When the path is no symbolic link, known is
// set and st is what stat of it says.
std::string resolved(const std::string& path, struct stat& st, bool& known) {
    known = false;
    if (lstat(path.c_str(), &st) != 0) return path;
    if (!S_ISLNK(st.st_mode)) {
        known = true;
        return path;
    }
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
std::string copy_attributes(const std::string& path, int from, int to, bool& changed) {
    changed = false;
    std::vector<std::string> wanted, given;
    if (!attribute_names(from, wanted)) return not_kept(path, "the extended attributes", errno);
    if (!attribute_names(to, given)) return not_kept(path, "the extended attributes", errno);
    for (const std::string& name : given) {
        if (std::find(wanted.begin(), wanted.end(), name) != wanted.end()) continue;
        changed = true;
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
        changed = true;
        if (fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0)
            return not_kept(path, attribute_called(name), errno);
    }
    return {};
}

// The inode flags (chattr's) a new file takes over from the one it replaces:
// those an owner may set on a regular file, in lsattr's order and letters.
// Others are the file system's (extents, inline data, encryption) or a
// directory's. Immutable and append-only are not taken over: a file with
// either cannot be renamed over, and the rename refuses it.
struct InodeFlag {
    int bit;
    char letter;
};
constexpr InodeFlag kKeptInodeFlags[] = {
    {FS_SECRM_FL, 's'},   {FS_UNRM_FL, 'u'},         {FS_SYNC_FL, 'S'},   {FS_NODUMP_FL, 'd'},
    {FS_NOATIME_FL, 'A'}, {FS_COMPR_FL, 'c'},        {FS_JOURNAL_DATA_FL, 'j'}, {FS_NOTAIL_FL, 't'},
    {FS_NOCOW_FL, 'C'},   {FS_DAX_FL, 'x'},          {FS_NOCOMP_FL, 'm'},
};
constexpr int kKeptInodeFlagBits = [] {
    int bits = 0;
    for (const InodeFlag& f : kKeptInodeFlags) bits |= f.bit;
    return bits;
}();

std::string inode_flags_called(int bits) {
    std::string letters;
    for (const InodeFlag& f : kKeptInodeFlags)
        if ((bits & f.bit) != 0) letters += f.letter;
    return (letters.size() == 1 ? "the inode flag " : "the inode flags ") + letters;
}

// A file system that has no inode flags says so with one of these.
bool without_inode_flags(int error) { return error == ENOTTY || error == EOPNOTSUPP || error == EINVAL; }

// Gives the new file, while it is still empty (a flag such as C takes hold
// only then), the old file's kept inode flags, and none of those it was
// given on its making (inherited from the directory) that the old one
// lacks. Empty on success.
std::string copy_inode_flags(const std::string& path, int from, int to) {
    int old_flags = 0;
    if (ioctl(from, FS_IOC_GETFLAGS, &old_flags) != 0) {
        if (!without_inode_flags(errno)) return not_kept(path, "the inode flags", errno);
        old_flags = 0;
    }
    const int wanted = old_flags & kKeptInodeFlagBits;
    int new_flags = 0;
    if (ioctl(to, FS_IOC_GETFLAGS, &new_flags) != 0) {
        if (without_inode_flags(errno) && wanted == 0) return {};
        return not_kept(path, wanted != 0 ? inode_flags_called(wanted) : "the inode flags", errno);
    }
    const int lacking = wanted & ~new_flags;
    const int extra = new_flags & kKeptInodeFlagBits & ~wanted;
    if (lacking == 0 && extra == 0) return {};
    int set = (new_flags & ~kKeptInodeFlagBits) | wanted;
    int error = ioctl(to, FS_IOC_SETFLAGS, &set) == 0 ? 0 : errno;
    // A file system may take the call and leave a flag it does not keep.
    int now = 0;
    if (error == 0 && ioctl(to, FS_IOC_GETFLAGS, &now) != 0) error = errno;
    if (error == 0 && (now & kKeptInodeFlagBits) != wanted) error = EOPNOTSUPP;
    if (error == 0) return {};
    if (lacking != 0) return not_kept(path, inode_flags_called(lacking), error);
    const bool one = (extra & (extra - 1)) == 0;
    return shown_name(path) + ": the new file came with " + inode_flags_called(extra) + ", which the file lacks, and " +
           (one ? "it" : "they") + " cannot be removed: " + std::strerror(error) + "; nothing written";
}

// The signals that end a run from outside: SIGHUP, SIGINT, SIGTERM, SIGQUIT
// (the terminal's Ctrl-\ among them) and SIGXFSZ (a write past the file size
// limit of ulimit -f). Their handler is installed when the run makes its
// first new file and stays for the rest of the run, which may make many
// (one for each image of a list): while a new file has its name, the handler
// removes it; then, and at any other time, it syncs a directory in which
// files were renamed and not yet synced (DeferredSync) and ends the process
// by the same signal, as if it had not been caught. It uses only
// async-signal-safe calls on a name made beforehand.
//
// While the new file is being made, renamed or removed, whether it has its
// name is not known until the call returns: a signal that comes then is
// only noted, and acted on, as above, as soon as the call has returned and
// what became of the name is known. So the handler never removes a name
// this run did not make, nor one it has renamed, and never leaves one it
// made; and no system call is spent on blocking the signals around each.
constexpr int kEndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGXFSZ};
enum : std::sig_atomic_t { kNoNewFile, kNewFile, kChanging };
volatile std::sig_atomic_t g_state = kNoNewFile;  // of the new file's name
volatile std::sig_atomic_t g_noted = 0;           // a signal that came while kChanging
const char* volatile g_temporary = nullptr;       // the name, while kNewFile
volatile std::sig_atomic_t g_unsynced_directory = -1;  // a descriptor, or -1
bool g_handlers_installed = false;

// Removes the new file, syncs the directory left unsynced and ends the
// process by the signal. Async-signal-safe.
void end_by(int signal) {
    if (g_state == kNewFile) ::unlink(g_temporary);
    if (g_unsynced_directory >= 0) ::fsync(g_unsynced_directory);
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal, &default_action, nullptr);
    // In the handler the signal is blocked: it is delivered, with the
    // default action, as the handler returns; elsewhere at once.
    raise(signal);
}

extern "C" void remove_temporary_and_end(int signal) {
    const int saved = errno;
    if (g_state == kChanging) g_noted = signal;
    else end_by(signal);
    errno = saved;
}

// What the name has become once the call that changed it returned; a
// signal noted meanwhile is acted on now.
void settle(std::sig_atomic_t state) {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_state = state;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (const int noted = g_noted; noted != 0) end_by(noted);
}

// Installs the handler once a run; not for a signal that was ignored (as
// under nohup), which stays ignored. One call both installs the handler
// and says what was there, with the signals blocked meanwhile: an ignored
// signal that came in between is pending, and putting SIG_IGN back
// discards it.
void install_handlers() {
    if (g_handlers_installed) return;
    g_handlers_installed = true;
    sigset_t ending, mask;
    sigemptyset(&ending);
    for (const int s : kEndingSignals) sigaddset(&ending, s);
    sigprocmask(SIG_BLOCK, &ending, &mask);
    struct sigaction action {};
    action.sa_handler = remove_temporary_and_end;
    action.sa_mask = ending;
    for (const int s : kEndingSignals) {
        struct sigaction previous {};
        if (sigaction(s, &action, &previous) == 0 && previous.sa_handler == SIG_IGN) sigaction(s, &previous, nullptr);
    }
    sigprocmask(SIG_SETMASK, &mask, nullptr);
}

// The new file, under a name of its own in the directory, from its making
// until it is renamed or removed.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& directory) : name_(directory + "/.velkan-XXXXXX") {}
    ~TemporaryFile() { remove(); }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // The descriptor of the new file, or -1 with errno set.
    int create() {
        install_handlers();
        change();
        fd_ = mkostemp(name_.data(), O_CLOEXEC);
        const int error = errno;
        if (fd_ >= 0) g_temporary = name_.c_str();
        settle(fd_ >= 0 ? kNewFile : kNoNewFile);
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
    // then keeping its name until it is removed.
    int rename_to(const std::string& target) {
        change();
        const int error = std::rename(name_.c_str(), target.c_str()) == 0 ? 0 : errno;
        if (error == 0) g_temporary = nullptr;
        settle(error == 0 ? kNoNewFile : kNewFile);
        return error;
    }

    // Closes and removes it, where not done yet; 0, or the errno of a
    // removal that failed, the file then being left under its name.
    int remove() {
        if (fd_ >= 0) close();
        if (g_state != kNewFile || g_temporary != name_.c_str()) return 0;
        // One that cannot be removed is left under its name, for good.
        change();
        const int error = ::unlink(name_.c_str()) == 0 ? 0 : errno;
        g_temporary = nullptr;
        settle(kNoNewFile);
        return error;
    }

private:
    static void change() {
        g_state = kChanging;
        std::atomic_signal_fence(std::memory_order_seq_cst);
    }

    std::string name_;
    int fd_ = -1;
};

}  // namespace

ReplacedFile::~ReplacedFile() {
    if (fd_ >= 0) ::close(fd_);  // and with it the lock
}

std::string ReplacedFile::lock(const std::string& path, LockOptions options) {
    path_ = path;
    for (;;) {
        struct stat st {};
        bool known = false;
        target_ = resolved(path, st, known);
        if (target_.empty()) return reason(path, errno);
        if (!known && stat(target_.c_str(), &st) != 0) {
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

WholeFile ReplacedFile::read() const { return read_whole(fd_); }

DeferredSync::~DeferredSync() { sync(); }

std::optional<DeferredSync::Unsynced> DeferredSync::sync() {
    if (fd_ < 0) return std::nullopt;
    const bool synced = fsync(fd_) == 0 || errno == EINVAL;
    const int error = errno;
    g_unsynced_directory = -1;
    ::close(fd_);
    fd_ = -1;
    const std::size_t files = std::exchange(files_, 0);
    if (synced) return std::nullopt;
    return Unsynced{files, shown_name(directory_) + ": " + std::to_string(files) + (files == 1 ? " image" : " images") +
                               " written, but the directory could not be synced: " + std::strerror(error)};
}

void DeferredSync::before(const std::string& directory) {
    if (fd_ >= 0 && directory != directory_) unsynced_ = sync();
}

bool DeferredSync::renamed_in(const std::string& directory) {
    if (fd_ < 0) {
        const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        directory_ = directory;
        fd_ = fd;
        g_unsynced_directory = fd;
    }
    ++files_;
    return true;
}

Replacement ReplacedFile::replace(std::span<const std::uint8_t> bytes, DeferredSync* later) {
    const std::string directory = directory_of(target_);
    if (later != nullptr) later->before(directory);
    TemporaryFile temporary(directory);
    // Nothing is replaced; the new file is removed, or named where it cannot be.
    const auto failed = [&temporary](std::string message) {
        if (const int error = temporary.remove(); error != 0)
            message += "; the new file " + shown_name(temporary.name()) +
                       " is left: it could not be removed: " + std::strerror(error);
        return Replacement{ReplaceOutcome::Failed, std::move(message)};
    };
    const int fd = temporary.create();
    if (fd < 0) {
        const int error = errno;
        std::string message =
            shown_name(path_) + ": cannot create a file in " + shown_name(directory) + ": " + std::strerror(error);
        // The image can still be written elsewhere.
        if (error == EACCES || error == EPERM || error == EROFS) message += "; -o to another directory writes the image";
        return failed(std::move(message));
    }
    if (fd_ >= 0) {
        const std::string lost = copy_inode_flags(path_, fd_, fd);
        if (!lost.empty()) return failed(lost);
    }

    // The bytes first: writing to a file clears its set-user-ID bit and its
    // capabilities, which are set afterwards.
    if (const int error = write_all(fd, reinterpret_cast<const char*>(bytes.data()), bytes.size()); error != 0)
        return failed(reason(path_, error));
    // The mode the new file has already, when nothing since its making can
    // have changed it; else none.
    std::optional<mode_t> mode_now;
    if (fd_ >= 0) {
        // Root may give the file to anyone; another user only to a group of
        // its own. What cannot be kept stops the replacement.
        struct stat made {};
        if (fstat(fd, &made) != 0) return failed(reason(path_, errno));
        const bool owner = made.st_uid != old_.st_uid, group = made.st_gid != old_.st_gid;
        if (owner && fchown(fd, old_.st_uid, static_cast<gid_t>(-1)) != 0)
            return failed(not_kept(path_, "the owner", errno));
        if (group && fchown(fd, static_cast<uid_t>(-1), old_.st_gid) != 0)
            return failed(not_kept(path_, "the group", errno));
        bool attributes = false;
        const std::string lost = copy_attributes(path_, fd_, fd, attributes);
        if (!lost.empty()) return failed(lost);
        if (!owner && !group && !attributes) mode_now = made.st_mode & 07777;
    }
    // Last, since giving a file away clears its set-ID bits; with an ACL the
    // group bits are its mask, which this leaves as it was. A new file that
    // has the mode already is left as it is.
    const mode_t mode = fd_ >= 0 ? (old_.st_mode & 07777) : new_file_mode();
    if (mode_now != mode && fchmod(fd, mode) != 0) return failed(reason(path_, errno));
    if (fsync(fd) != 0) return failed(reason(path_, errno));
    if (!temporary.close()) return failed(reason(path_, errno));
    if (const int error = temporary.rename_to(target_); error != 0) return failed(reason(path_, error));

    // The rename itself reaches the disk with the directory.
    if (later != nullptr) {
        if (later->renamed_in(directory)) return {ReplaceOutcome::Replaced, {}};
        return {ReplaceOutcome::NotDurable, shown_name(path_) +
                                                ": written, but the directory could not be opened to sync it: " +
                                                std::strerror(errno)};
    }
    const int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return {ReplaceOutcome::NotDurable,
                shown_name(path_) + ": written, but the directory could not be opened to sync it: " +
                    std::strerror(errno)};
    const bool synced = fsync(dir) == 0 || errno == EINVAL;
    const int error = errno;
    ::close(dir);
    if (!synced)
        return {ReplaceOutcome::NotDurable,
                shown_name(path_) + ": written, but the directory could not be synced: " + std::strerror(error)};
    return {ReplaceOutcome::Replaced, {}};
}

}  // namespace velkan
