/* Faults and pauses inside velkan-set's replacement of a file, for its
 * process tests. Preloaded (LD_PRELOAD), it reads VELKAN_REPLACE_FAULT once:
 *
 *   stop-in-fsync    the fsync of a regular file (the new file) first stops
 *                    the process with SIGSTOP, so that a test can send a
 *                    signal while the new file exists and is not yet renamed
 *   stop-in-mkostemp mkostemp makes the new file, then stops the process
 *                    with SIGSTOP before it returns
 *   stop-in-rename   rename first stops the process with SIGSTOP, before
 *                    the new file is renamed
 *   fail-fsync       the fsync of a regular file fails with EIO
 *   fail-rename      rename fails with EIO and moves nothing
 *   fail-dir-fsync   the fsync of a directory fails with EIO
 *   dir-fsync-einval the fsync of a directory fails with EINVAL, as on a
 *                    file system that cannot sync a directory
 *   fail-close       closing a regular file open for reading and writing
 *                    (the new file) closes it and fails with EIO, as a
 *                    network file system reports a write it could not make
 *   fail-fsetxattr   fsetxattr fails with ENOSPC and sets nothing
 *   fail-fgetxattr   fgetxattr fails with EIO and reads nothing
 *   grown-xattr-list the first flistxattr given room for the names fails
 *                    with ERANGE, as when an attribute is added between
 *                    asking for the size of the list and reading it
 *   append-only-dir  rename and unlink fail with EPERM, as in a directory
 *                    with chattr +a, where a new name can be made but none
 *                    taken away
 *   unwritable-dir   mkostemp fails with EACCES, as in a directory the user
 *                    may not write (the tests run as root, who may)
 *   fail-dir-open    opening a directory (O_DIRECTORY) fails with EACCES
 *   inode-flags      the inode flags (FS_IOC_GETFLAGS, FS_IOC_SETFLAGS) are
 *                    kept here, not by the file system: the file whose inode
 *                    VELKAN_OLD_INODE_FLAGS names ("INODE:FLAGS", the flags
 *                    in hex) has those flags, another has what was set on it
 *                    in this run, else VELKAN_NEW_INODE_FLAGS (hex; e alone
 *                    when unset); each setting that succeeds is written to
 *                    the file VELKAN_FLAGS_LOG as a line "INODE FLAGS"
 *   inode-flags-unsettable  the same, and setting them fails with EOPNOTSUPP
 *   inode-flags-ignored     the same, and setting them succeeds but changes
 *                    nothing, as a file system that ignores a flag does
 *   no-inode-flags   FS_IOC_GETFLAGS and FS_IOC_SETFLAGS fail with ENOTTY,
 *                    as on a file system that has no inode flags
 *
 * Anything else, or nothing, changes nothing.
 *
 * Whatever the fault, with VELKAN_SYNC_LOG naming a file, each rename that
 * succeeds appends "rename NAME" to it and each fsync of a directory that
 * succeeds "sync NAME", NAME being the base name of the file renamed to or
 * of the directory, so that a test sees what was synced after what. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

/* The next definition of a function, the one this library stands before. A
 * function pointer is copied out of dlsym's object pointer, as ISO C has no
 * conversion between the two. */
#define NEXT(real, name)                     \
    do {                                     \
        void* found = dlsym(RTLD_NEXT, name); \
        memcpy(&(real), &found, sizeof(real)); \
    } while (0)

static int fault_is(const char* name) {
    const char* fault = getenv("VELKAN_REPLACE_FAULT");
    return fault != NULL && strcmp(fault, name) == 0;
}

static int is_kind(int fd, mode_t kind) {
    struct stat st;
    return fstat(fd, &st) == 0 && (st.st_mode & S_IFMT) == kind;
}

/* Appends "WHAT NAME" to VELKAN_SYNC_LOG, NAME the base name of path. */
static void log_done(const char* what, const char* path) {
    const char* log = getenv("VELKAN_SYNC_LOG");
    if (log == NULL) return;
    const char* slash = strrchr(path, '/');
    FILE* out = fopen(log, "a");
    if (out == NULL) return;
    fprintf(out, "%s %s\n", what, slash != NULL ? slash + 1 : path);
    fclose(out);
}

/* The path an open descriptor names, for the log. */
static void log_directory_synced(int fd) {
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n < 0) return;
    path[n] = '\0';
    log_done("sync", path);
}

int fsync(int fd) {
    int (*real)(int);
    NEXT(real, "fsync");
    if (is_kind(fd, S_IFREG)) {
        if (fault_is("stop-in-fsync")) raise(SIGSTOP);
        if (fault_is("fail-fsync")) {
            errno = EIO;
            return -1;
        }
    }
    if (is_kind(fd, S_IFDIR) && fault_is("fail-dir-fsync")) {
        errno = EIO;
        return -1;
    }
    if (is_kind(fd, S_IFDIR) && fault_is("dir-fsync-einval")) {
        errno = EINVAL;
        return -1;
    }
    const int result = real(fd);
    if (result == 0 && is_kind(fd, S_IFDIR)) log_directory_synced(fd);
    return result;
}

int close(int fd) {
    int (*real)(int);
    NEXT(real, "close");
    const int failing = fault_is("fail-close") && is_kind(fd, S_IFREG) && (fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDWR;
    const int result = real(fd);
    if (failing && result == 0) {
        errno = EIO;
        return -1;
    }
    return result;
}

int rename(const char* from, const char* to) {
    int (*real)(const char*, const char*);
    NEXT(real, "rename");
    if (fault_is("stop-in-rename")) raise(SIGSTOP);
    if (fault_is("fail-rename")) {
        errno = EIO;
        return -1;
    }
    if (fault_is("append-only-dir")) {
        errno = EPERM;
        return -1;
    }
    const int result = real(from, to);
    if (result == 0) log_done("rename", to);
    return result;
}

int unlink(const char* path) {
    int (*real)(const char*);
    NEXT(real, "unlink");
    if (fault_is("append-only-dir")) {
        errno = EPERM;
        return -1;
    }
    return real(path);
}

int mkostemp(char* pattern, int flags) {
    int (*real)(char*, int);
    NEXT(real, "mkostemp");
    if (fault_is("unwritable-dir")) {
        errno = EACCES;
        return -1;
    }
    const int fd = real(pattern, flags);
    if (fault_is("stop-in-mkostemp")) raise(SIGSTOP);
    return fd;
}

/* open and open64 are one function under two names; either may be called. */
static int open_through(const char* name, const char* path, int flags, va_list more) {
    int (*real)(const char*, int, ...);
    NEXT(real, name);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(more, mode_t) : 0;
    if ((flags & O_DIRECTORY) != 0 && fault_is("fail-dir-open")) {
        errno = EACCES;
        return -1;
    }
    return real(path, flags, mode);
}

int open(const char* path, int flags, ...) {
    va_list more;
    va_start(more, flags);
    const int fd = open_through("open", path, flags, more);
    va_end(more);
    return fd;
}

int open64(const char* path, int flags, ...) {
    va_list more;
    va_start(more, flags);
    const int fd = open_through("open64", path, flags, more);
    va_end(more);
    return fd;
}

/* The inode flags this run has set, by inode. */
static struct {
    ino_t inode;
    int flags;
} g_flags_set[16];
static size_t g_flags_count;

static int emulated_flags(int fd, int* flags) {
    struct stat st;
    if (fstat(fd, &st) != 0) return -1;
    const char* old = getenv("VELKAN_OLD_INODE_FLAGS");
    unsigned long long inode = 0;
    unsigned old_flags = 0;
    if (old != NULL && sscanf(old, "%llu:%x", &inode, &old_flags) == 2 && inode == (unsigned long long)st.st_ino) {
        *flags = (int)old_flags;
        return 0;
    }
    for (size_t i = 0; i < g_flags_count; ++i)
        if (g_flags_set[i].inode == st.st_ino) {
            *flags = g_flags_set[i].flags;
            return 0;
        }
    const char* fresh = getenv("VELKAN_NEW_INODE_FLAGS");
    *flags = fresh != NULL ? (int)strtoul(fresh, NULL, 16) : FS_EXTENT_FL;
    return 0;
}

static int set_emulated_flags(int fd, int flags) {
    struct stat st;
    if (fstat(fd, &st) != 0) return -1;
    size_t i = 0;
    while (i < g_flags_count && g_flags_set[i].inode != st.st_ino) ++i;
    if (i == sizeof g_flags_set / sizeof g_flags_set[0]) {
        errno = ENOSPC;
        return -1;
    }
    if (i == g_flags_count) ++g_flags_count;
    g_flags_set[i].inode = st.st_ino;
    g_flags_set[i].flags = flags;
    const char* log = getenv("VELKAN_FLAGS_LOG");
    FILE* out = log != NULL ? fopen(log, "a") : NULL;
    if (out != NULL) {
        fprintf(out, "%llu %x\n", (unsigned long long)st.st_ino, (unsigned)flags);
        fclose(out);
    }
    return 0;
}

int ioctl(int fd, unsigned long request, ...) {
    int (*real)(int, unsigned long, ...);
    NEXT(real, "ioctl");
    va_list more;
    va_start(more, request);
    void* argument = va_arg(more, void*);
    va_end(more);
    const int emulated =
        fault_is("inode-flags") || fault_is("inode-flags-unsettable") || fault_is("inode-flags-ignored");
    if (fault_is("no-inode-flags") && (request == FS_IOC_GETFLAGS || request == FS_IOC_SETFLAGS)) {
        errno = ENOTTY;
        return -1;
    }
    if (emulated && request == FS_IOC_GETFLAGS) return emulated_flags(fd, (int*)argument);
    if (emulated && request == FS_IOC_SETFLAGS) {
        if (fault_is("inode-flags-unsettable")) {
            errno = EOPNOTSUPP;
            return -1;
        }
        if (fault_is("inode-flags-ignored")) return 0;
        return set_emulated_flags(fd, *(const int*)argument);
    }
    return real(fd, request, argument);
}

int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
    int (*real)(int, const char*, const void*, size_t, int);
    NEXT(real, "fsetxattr");
    if (fault_is("fail-fsetxattr")) {
        errno = ENOSPC;
        return -1;
    }
    return real(fd, name, value, size, flags);
}

ssize_t fgetxattr(int fd, const char* name, void* value, size_t size) {
    ssize_t (*real)(int, const char*, void*, size_t);
    NEXT(real, "fgetxattr");
    if (fault_is("fail-fgetxattr")) {
        errno = EIO;
        return -1;
    }
    return real(fd, name, value, size);
}

ssize_t flistxattr(int fd, char* list, size_t size) {
    static int grown;
    ssize_t (*real)(int, char*, size_t);
    NEXT(real, "flistxattr");
    if (size > 0 && !grown && fault_is("grown-xattr-list")) {
        grown = 1;
        errno = ERANGE;
        return -1;
    }
    return real(fd, list, size);
}
