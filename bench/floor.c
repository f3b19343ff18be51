/* The floor velkan is measured against: it reads the image as velkan does
 * and writes the same report bytes (compiled in from report.h, which the
 * benchmark generates) in one fwrite, decoding nothing. */
#include <stdio.h>

#include "report.h"

int main(int argc, char** argv) {
    static unsigned char image[3584];
    if (argc < 2) return 1;
    FILE* f = fopen(argv[1], "rb");
    if (f == NULL) return 1;
    fread(image, 1, 2048, f);
    fread(image + 2048, 1, 1536, f);
    fclose(f);
    fwrite(velkan_report, 1, sizeof velkan_report, stdout);
    return fclose(stdout) != 0;
}
