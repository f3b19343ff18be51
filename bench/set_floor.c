/* The floor velkan-set --files-from -i is measured against: in one process,
 * for each image of the list, the system calls a replacement of a file
 * cannot do without - open and read the image, create a temporary file
 * beside it, write the same bytes there, fsync it, close it and rename it
 * over the image - and at the end one fsync of the images' directory (the
 * list's images are all in one). Nothing is decoded, locked, checked or
 * kept besides the bytes.
 *
 * Usage: set_floor LIST   (newline-separated paths, all in one directory) */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static unsigned char image[3585];

static void fail(const char* what, const char* path) {
    perror(path);
    fprintf(stderr, "set_floor: %s failed\n", what);
    exit(1);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: set_floor LIST\n");
        return 2;
    }
    FILE* list = fopen(argv[1], "r");
    if (list == NULL) fail("open", argv[1]);
    char path[4096], temporary[4096 + 16], directory[4096] = ".";
    while (fgets(path, sizeof path, list) != NULL) {
        const size_t n = strcspn(path, "\n");
        path[n] = '\0';
        if (n == 0) continue;
        const int in = open(path, O_RDONLY | O_CLOEXEC);
        if (in < 0) fail("open", path);
        const ssize_t got = read(in, image, sizeof image);
        if (got < 0) fail("read", path);
        close(in);
        const char* slash = strrchr(path, '/');
        if (slash != NULL) {
            memcpy(directory, path, (size_t)(slash - path));
            directory[slash - path] = '\0';
        }
        snprintf(temporary, sizeof temporary, "%s/.velkan-XXXXXX", directory);
        const int out = mkostemp(temporary, O_CLOEXEC);
        if (out < 0) fail("mkostemp", temporary);
        if (write(out, image, (size_t)got) != got) fail("write", temporary);
        if (fsync(out) != 0) fail("fsync", temporary);
        if (close(out) != 0) fail("close", temporary);
        if (rename(temporary, path) != 0) fail("rename", path);
    }
    fclose(list);
    const int dir = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || fsync(dir) != 0) fail("fsync", directory);
    close(dir);
    return 0;
}
