/* The system calls velkan-set --files-from -i makes for each image, and
 * nothing else: what its replacement of a file costs the kernel, beside the
 * floor (bench/set_floor.c) that makes only those a replacement cannot do
 * without. For each image of the list: the path looked at (lstat) and
 * checked writable (faccessat), opened and locked (flock), the lock's file
 * compared with the one at the path (fstat, stat), the image read to its
 * end (two reads), the new file made (mkostemp), both files' inode flags
 * read, the bytes written, the new file's owner read (fstat), both files'
 * extended attributes listed, its mode set, synced, closed and renamed over
 * the image, and the image's descriptor closed; at the end one fsync of the
 * images' directory (the list's images are all in one). As the floor, it
 * writes each image's own bytes back; nothing is decoded or checked.
 *
 * Usage: set_calls LIST   (newline-separated paths, all in one directory) */
#define _GNU_SOURCE
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

static unsigned char image[65536];

static void fail(const char* what, const char* path) {
    perror(path);
    fprintf(stderr, "set_calls: %s failed\n", what);
    exit(1);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: set_calls LIST\n");
        return 2;
    }
    FILE* list = fopen(argv[1], "r");
    if (list == NULL) fail("open", argv[1]);
    char path[4096], temporary[4096 + 16], directory[4096] = ".";
    while (fgets(path, sizeof path, list) != NULL) {
        const size_t n = strcspn(path, "\n");
        path[n] = '\0';
        if (n == 0) continue;
        struct stat st, now, made;
        if (lstat(path, &st) != 0) fail("lstat", path);
        if (faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) != 0) fail("faccessat", path);
        const int in = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (in < 0) fail("open", path);
        if (flock(in, LOCK_EX) != 0 || fstat(in, &st) != 0 || stat(path, &now) != 0) fail("flock", path);
        const ssize_t got = read(in, image, sizeof image);
        if (got < 0 || read(in, image + got, sizeof image - (size_t)got) != 0) fail("read", path);
        const char* slash = strrchr(path, '/');
        if (slash != NULL) {
            memcpy(directory, path, (size_t)(slash - path));
            directory[slash - path] = '\0';
        }
        snprintf(temporary, sizeof temporary, "%s/.velkan-XXXXXX", directory);
        const int out = mkostemp(temporary, O_CLOEXEC);
        if (out < 0) fail("mkostemp", temporary);
        int flags = 0;
        ioctl(in, FS_IOC_GETFLAGS, &flags);
        ioctl(out, FS_IOC_GETFLAGS, &flags);
        if (write(out, image, (size_t)got) != got) fail("write", temporary);
        if (fstat(out, &made) != 0) fail("fstat", temporary);
        flistxattr(in, NULL, 0);
        flistxattr(out, NULL, 0);
        if (fchmod(out, st.st_mode & 07777) != 0) fail("fchmod", temporary);
        if (fsync(out) != 0) fail("fsync", temporary);
        if (close(out) != 0) fail("close", temporary);
        if (rename(temporary, path) != 0) fail("rename", path);
        close(in);
    }
    fclose(list);
    const int dir = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || fsync(dir) != 0) fail("fsync", directory);
    close(dir);
    return 0;
}
