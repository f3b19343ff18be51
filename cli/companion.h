#pragma once

// What velkan-json and velkan-diff share: images named on the command line,
// where "-" is standard input, and their error messages.

#include <cstdio>
#include <cstring>
#include <string_view>

#include "cli/load_image.h"

namespace velkan {

inline bool is_stdin(const char* path) { return std::string_view(path) == "-"; }

inline LoadResult load_argument(const char* path, CduImage& image) {
    return is_stdin(path) ? load_image(stdin, image) : load_image(path, image);
}

// "PROGRAM: PATH: reason" on standard error.
inline void report_open_error(const char* program, const char* path, const LoadResult& result) {
    std::fprintf(stderr, "%s: %s: %s\n", program, path,
                 result.error != 0 ? std::strerror(result.error) : "cannot be read");
}

// Writes the whole text to standard output and closes it; false if any of it
// was lost, after saying so on standard error.
inline bool write_stdout(const char* program, std::string_view text) {
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    const bool closed = std::fclose(stdout) == 0;
    if (written && closed) return true;
    std::fprintf(stderr, "%s: cannot write standard output\n", program);
    return false;
}

}  // namespace velkan
