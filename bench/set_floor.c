/* The floor velkan-set --files-from -i is measured against: in one process,
 * for each image of the list, the system calls a replacement of a file
 * cannot do without - open and read the image, create a temporary file
 * beside it, write the same bytes there, fsync it, close it and rename it
 * over the image - and at the end one fsync of the images' directory (the
 * list's images are all in one). Nothing is decoded, locked, checked or
 * kept besides the bytes.
 *
 * With --calls it makes instead the system calls velkan-set itself makes
 * for each image, and nothing else: what its replacement of a file costs
 * the kernel. The path looked at (lstat) and checked writable (faccessat),
 * opened and locked (flock), the lock's file compared with the one at the
 * path (fstat, stat), the image read to its end (two reads), the new file
 * made (mkostemp), both files' inode flags read, the bytes written, the new
 * file's owner read (fstat), both files' extended attributes listed, its
 * mode set, synced, closed and renamed over the image, and the image's
 * descriptor closed; the same one fsync of the directory at the end. It
 * too writes each image's own bytes back, and decodes or checks nothing.
 *
 * Usage: set_floor [--calls] LIST   (newline-separated paths, all in one
 * directory) */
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
    fprintf(stderr, "set_floor: %s failed\n", what);
    exit(1);
}

int main(int argc, char** argv) {
    const int calls = argc == 3 && strcmp(argv[1], "--calls") == 0;
    if (argc != 2 + calls) {
        fprintf(stderr, "usage: set_floor [--calls] LIST\n");
        return 2;
    }
    FILE* list = fopen(argv[1 + calls], "r");
    if (list == NULL) fail("open", argv[1 + calls]);
    char path[4096], temporary[4096 + 16], directory[4096] = ".";
    while (fgets(path, sizeof path, list) != NULL) {
        const size_t n = strcspn(path, "\n");
        path[n] = '\0';
        if (n == 0) continue;
        struct stat st, now, made;
        if (calls) {
            if (lstat(path, &st) != 0) fail("lstat", path);
            if (faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) != 0) fail("faccessat", path);
        }
        const int in = open(path, calls ? O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC : O_RDONLY | O_CLOEXEC);
        if (in < 0) fail("open", path);
        if (calls && (flock(in, LOCK_EX) != 0 || fstat(in, &st) != 0 || stat(path, &now) != 0))
            fail("flock", path);
        /* The floor reads an image in one call, no more than it can be. */
        const ssize_t got = read(in, image, calls ? sizeof image : 3585);
        if (got < 0 || (calls && read(in, image + got, sizeof image - (size_t)got) != 0)) fail("read", path);
        if (!calls) close(in);
        const char* slash = strrchr(path, '/');
        if (slash != NULL) {
            memcpy(directory, path, (size_t)(slash - path));
            directory[slash - path] = '\0';
        }
        snprintf(temporary, sizeof temporary, "%s/.velkan-XXXXXX", directory);
        const int out = mkostemp(temporary, O_CLOEXEC);
        if (out < 0) fail("mkostemp", temporary);
        int flags = 0;
        if (calls) {
            ioctl(in, FS_IOC_GETFLAGS, &flags);
            ioctl(out, FS_IOC_GETFLAGS, &flags);
        }
        if (write(out, image, (size_t)got) != got) fail("write", temporary);
        if (calls) {
            if (fstat(out, &made) != 0) fail("fstat", temporary);
            flistxattr(in, NULL, 0);
            flistxattr(out, NULL, 0);
            if (fchmod(out, st.st_mode & 07777) != 0) fail("fchmod", temporary);
        }
        if (fsync(out) != 0) fail("fsync", temporary);
        if (close(out) != 0) fail("close", temporary);
        if (rename(temporary, path) != 0) fail("rename", path);
        if (calls) close(in);
    }
    fclose(list);
    const int dir = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || fsync(dir) != 0) fail("fsync", directory);
    close(dir);
    return 0;
}
