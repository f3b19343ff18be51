/* A library to preload (LD_PRELOAD) into a program under test, so that its
 * writes fail, or come up short, on demand: the write loops' failure paths
 * are then driven through the real system calls. Set in the environment:
 *
 *   FAIL_IO_CALLS   which calls: any of write, writev, fsync, joined by
 *                   commas (default all three)
 *   FAIL_IO_FD      the file descriptor they must write to (default 1,
 *                   standard output; -1 for any)
 *   FAIL_IO_AFTER   how many such calls go through untouched first
 *                   (default 0)
 *   FAIL_IO_TIMES   how many calls after those are touched (default all)
 *   FAIL_IO_ERRNO   the touched calls fail with this errno, a number or a
 *                   name: ENOSPC, EIO, EINTR, EAGAIN, EPIPE, EBADF, EFBIG,
 *                   EDQUOT (default ENOSPC)
 *   FAIL_IO_SHORT   instead of failing, a touched write takes this many
 *                   bytes fewer than it is given (at least one byte)
 *
 * With both FAIL_IO_SHORT and FAIL_IO_ERRNO the touched calls come up short
 * and every call after them fails (a disk that fills up, say). Without
 * either nothing is touched. Every call the
 * library sees on the descriptor is counted in FAIL_IO_LOG, when set: one
 * line per call, "NAME BYTES RESULT" (RESULT -1 for a failure), so that a
 * test can tell what happened and that nothing was written after a failure.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/uio.h>
#include <unistd.h>

typedef ssize_t (*write_fn)(int, const void*, size_t);
typedef ssize_t (*writev_fn)(int, const struct iovec*, int);
typedef int (*fsync_fn)(int);

static struct {
    int ready;
    int calls; /* bit 0 write, bit 1 writev, bit 2 fsync */
    int fd;
    long after, times;
    int error;
    long short_by;
    int shorten;
    long seen;
    int log;
} config;

/* The next definition of the named function after this library's: the
 * C library's (or a sanitizer's, which then calls the C library's). */
static void* next(const char* name) { return dlsym(RTLD_NEXT, name); }
#define NEXT(real, name)                          \
    do {                                          \
        if ((real) == NULL) {                     \
            void* found = next(name);             \
            memcpy(&(real), &found, sizeof found); \
        }                                         \
    } while (0)

static int errno_named(const char* text) {
    static const struct { const char* name; int value; } names[] = {
        {"ENOSPC", ENOSPC}, {"EIO", EIO},     {"EINTR", EINTR}, {"EAGAIN", EAGAIN},
        {"EPIPE", EPIPE},   {"EBADF", EBADF}, {"EFBIG", EFBIG}, {"EDQUOT", EDQUOT},
    };
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i)
        if (strcmp(text, names[i].name) == 0) return names[i].value;
    return atoi(text);
}

static void set_up(void) {
    if (config.ready) return;
    config.ready = 1;
    const char* calls = getenv("FAIL_IO_CALLS");
    config.calls = calls == NULL ? 7 : 0;
    for (const char* p = calls; p != NULL && *p != '\0';) {
        const size_t n = strcspn(p, ",");
        if (n == 5 && strncmp(p, "write", 5) == 0) config.calls |= 1;
        if (n == 6 && strncmp(p, "writev", 6) == 0) config.calls |= 2;
        if (n == 5 && strncmp(p, "fsync", 5) == 0) config.calls |= 4;
        p += n + (p[n] == ',');
    }
    const char* fd = getenv("FAIL_IO_FD");
    config.fd = fd == NULL ? 1 : atoi(fd);
    const char* after = getenv("FAIL_IO_AFTER");
    config.after = after == NULL ? 0 : atol(after);
    const char* times = getenv("FAIL_IO_TIMES");
    config.times = times == NULL ? -1 : atol(times);
    const char* error = getenv("FAIL_IO_ERRNO");
    const char* short_by = getenv("FAIL_IO_SHORT");
    config.short_by = short_by == NULL ? 0 : atol(short_by);
    config.error = error != NULL ? errno_named(error) : 0;
    config.shorten = short_by != NULL;
    if (config.error == 0 && !config.shorten) config.calls = 0; /* nothing to do */
    const char* log = getenv("FAIL_IO_LOG");
    config.log = log == NULL ? -1 : open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

enum action { PASS, SHORTEN, FAIL };

/* What to do with this call. */
static enum action touched(int which, int fd) {
    set_up();
    if (!(config.calls & which) || (config.fd >= 0 && fd != config.fd)) return PASS;
    const long index = config.seen++;
    if (index < config.after) return PASS;
    if (config.times < 0 || index < config.after + config.times)
        return config.shorten ? SHORTEN : FAIL;
    return config.shorten && config.error != 0 ? FAIL : PASS;
}

static void log_call(const char* name, int fd, size_t bytes, ssize_t result) {
    if (config.log < 0 || (config.fd >= 0 && fd != config.fd)) return;
    char line[96];
    const int n = snprintf(line, sizeof line, "%s %zu %zd\n", name, bytes, result);
    static write_fn real;
    NEXT(real, "write");
    if (n > 0) real(config.log, line, (size_t)n);
}

/* How much of n bytes a touched call takes when it comes up short. */
static size_t shortened(size_t n) {
    return n > (size_t)config.short_by ? n - (size_t)config.short_by : n > 0 ? 1 : 0;
}

ssize_t write(int fd, const void* data, size_t n) {
    static write_fn real;
    NEXT(real, "write");
    set_up();
    ssize_t result;
    const enum action action = touched(1, fd);
    if (action == FAIL) {
        errno = config.error;
        result = -1;
    } else {
        result = real(fd, data, action == SHORTEN ? shortened(n) : n);
    }
    const int saved = errno;
    log_call("write", fd, n, result);
    errno = saved;
    return result;
}

ssize_t writev(int fd, const struct iovec* iov, int count) {
    static writev_fn real;
    NEXT(real, "writev");
    set_up();
    size_t total = 0;
    for (int i = 0; i < count; ++i) total += iov[i].iov_len;
    ssize_t result;
    const enum action action = touched(2, fd);
    if (action == PASS) {
        result = real(fd, iov, count);
    } else if (action == FAIL) {
        errno = config.error;
        result = -1;
    } else {
        /* The same vector cut to the shortened length. */
        struct iovec cut[64];
        size_t left = shortened(total);
        int n = 0;
        for (int i = 0; i < count && n < 64 && left > 0; ++i) {
            cut[n].iov_base = iov[i].iov_base;
            cut[n].iov_len = iov[i].iov_len < left ? iov[i].iov_len : left;
            left -= cut[n++].iov_len;
        }
        result = real(fd, cut, n);
    }
    const int saved = errno;
    log_call("writev", fd, total, result);
    errno = saved;
    return result;
}

int fsync(int fd) {
    static fsync_fn real;
    NEXT(real, "fsync");
    set_up();
    int result;
    if (touched(4, fd) == FAIL) {
        errno = config.error;
        result = -1;
    } else {
        result = real(fd);
    }
    const int saved = errno;
    log_call("fsync", fd, 0, result);
    errno = saved;
    return result;
}
