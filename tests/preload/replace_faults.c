/* Faults and pauses inside velkan-set's replacement of a file, for its
 * process tests. Preloaded (LD_PRELOAD), it reads VELKAN_REPLACE_FAULT once:
 *
 *   stop-in-fsync    the fsync of a regular file (the new file) first stops
 *                    the process with SIGSTOP, so that a test can send a
 *                    signal while the new file exists and is not yet renamed
 *   fail-fsync       the fsync of a regular file fails with EIO
 *   fail-rename      rename fails with EIO and moves nothing
 *   fail-dir-fsync   the fsync of a directory fails with EIO
 *   fail-fsetxattr   fsetxattr fails with ENOSPC and sets nothing
 *
 * Anything else, or nothing, changes nothing. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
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
    return real(fd);
}

int rename(const char* from, const char* to) {
    int (*real)(const char*, const char*);
    NEXT(real, "rename");
    if (fault_is("fail-rename")) {
        errno = EIO;
        return -1;
    }
    return real(from, to);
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
