/* The floor velkan-json --files-from is measured against: it reads the same
 * list of image paths, opens, reads and closes every image as the decoder
 * does (fopen "rb", fread 2048 bytes, fread 1536 bytes, fclose) and writes as
 * many bytes for each image as velkan-json writes for it, decoding nothing.
 *
 * How many bytes that is comes precomputed in LENGTHS: one decimal number per
 * line, the length of velkan-json's line for each image in list order,
 * newline included (bench/fleet.sh takes them from velkan-json's own output).
 * Per-image lengths rather than a mean make the total byte for byte equal.
 * The file is read and parsed once before the first image, a few
 * instructions per image, far less than opening the image; no JSON is read
 * or built. Nothing the floor writes depends on the image, so its bytes are
 * spaces from one constant buffer: each image adds its length to what is
 * owed, and the bytes go out in 256 KiB writes, velkan-json's own buffer
 * size, so the floor neither copies the bytes nor makes more write calls.
 *
 * Usage: fleet_floor LENGTHS LIST [-0]   (LIST "-" is standard input; -0:
 * the paths are separated by NUL bytes instead of newlines) */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static unsigned char image[3584];

/* The whole file, NUL-terminated, or NULL. */
static char* slurp(const char* path) {
    FILE* f = fopen(path, "rb");
    if (f == NULL) return NULL;
    size_t size = 0, capacity = 1 << 16;
    char* text = malloc(capacity);
    size_t got;
    while (text != NULL && (got = fread(text + size, 1, capacity - size - 1, f)) > 0) {
        size += got;
        if (capacity - size - 1 == 0) text = realloc(text, capacity *= 2);
    }
    fclose(f);
    if (text != NULL) text[size] = '\0';
    return text;
}

/* Writes up to n bytes to standard output; how many were written. */
static size_t emit(const char* bytes, size_t n) {
    const ssize_t written = write(1, bytes, n);
    if (written <= 0) {
        perror("fleet_floor: standard output");
        exit(1);
    }
    return (size_t)written;
}

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4 || (argc == 4 && strcmp(argv[3], "-0") != 0)) {
        fprintf(stderr, "usage: fleet_floor LENGTHS LIST [-0]\n");
        return 2;
    }
    const int separator = argc == 4 ? '\0' : '\n';

    char* text = slurp(argv[1]);
    if (text == NULL) {
        perror(argv[1]);
        return 1;
    }
    size_t count = 0, capacity = 1024;
    size_t* lengths = malloc(capacity * sizeof *lengths);
    for (const char* p = text; *p >= '0' && *p <= '9'; ++p) {
        size_t n = 0;
        while (*p >= '0' && *p <= '9') n = n * 10 + (size_t)(*p++ - '0');
        if (count == capacity) lengths = realloc(lengths, (capacity *= 2) * sizeof *lengths);
        lengths[count++] = n;
        if (*p != '\n') break;
    }
    free(text);
    static char spaces[1 << 18];
    memset(spaces, ' ', sizeof spaces);
    size_t owed = 0;

    FILE* list = strcmp(argv[2], "-") == 0 ? stdin : fopen(argv[2], "r");
    if (list == NULL) {
        perror(argv[2]);
        return 1;
    }
    char* path = NULL;
    size_t path_capacity = 0;
    ssize_t got;
    size_t done = 0;
    while ((got = getdelim(&path, &path_capacity, separator, list)) > 0) {
        if (path[got - 1] == separator) path[--got] = '\0';
        if (got == 0) continue;
        FILE* f = fopen(path, "rb");
        if (f == NULL || done == count) {
            fprintf(stderr, "fleet_floor: %s: %s\n", path, f == NULL ? "cannot open" : "no length left");
            return 1;
        }
        fread(image, 1, 2048, f);
        fread(image + 2048, 1, 1536, f);
        fclose(f);
        owed += lengths[done++];
        while (owed >= sizeof spaces) owed -= emit(spaces, sizeof spaces);
    }
    while (owed > 0) owed -= emit(spaces, owed);
    if (done != count) {
        fprintf(stderr, "fleet_floor: %zu images for %zu lengths\n", done, count);
        return 1;
    }
    return 0;
}
