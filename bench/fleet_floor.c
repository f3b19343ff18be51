/* The floor velkan-json --files-from is measured against: it reads the same
 * list of image paths, opens, reads and closes every image as the decoder
 * does (fopen "rb", fread 2048 bytes, fread 1536 bytes, fclose) and writes as
 * many bytes for each image as velkan-json writes for it, decoding nothing.
 *
 * How many bytes that is comes precomputed in LENGTHS: one decimal number per
 * line, the length of velkan-json's line for each image in list order,
 * newline included (bench/fleet.sh takes them from velkan-json's own output).
 * Per-image lengths rather than a mean keep every write the size of the real
 * one and make the total byte for byte equal. The file is read and parsed
 * once before the first image, a handful of instructions per image, which
 * costs far less than opening the image; no JSON is read or built. Each
 * image's bytes are spaces ending in a newline, one line per image, written
 * through stdio like any program's output.
 *
 * Usage: fleet_floor LENGTHS LIST [-0]   (LIST "-" is standard input; -0:
 * the paths are separated by NUL bytes instead of newlines) */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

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
    size_t count = 0, capacity = 1024, longest = 1;
    size_t* lengths = malloc(capacity * sizeof *lengths);
    for (char* p = text; *p != '\0';) {
        char* end;
        const size_t n = strtoul(p, &end, 10);
        if (end == p) break;
        if (count == capacity) lengths = realloc(lengths, (capacity *= 2) * sizeof *lengths);
        lengths[count++] = n;
        if (n > longest) longest = n;
        p = end;
    }
    free(text);
    char* line = malloc(longest);
    memset(line, ' ', longest);
    line[longest - 1] = '\n';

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
        fwrite(line + longest - lengths[done], 1, lengths[done], stdout);
        ++done;
    }
    if (done != count) {
        fprintf(stderr, "fleet_floor: %zu images for %zu lengths\n", done, count);
        return 1;
    }
    return fclose(stdout) != 0;
}
