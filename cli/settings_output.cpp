#include "cli/settings_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/companion.h"
#include "model/load.h"
#include "writers/settings_text.h"

namespace velkan {

namespace {

// The bytes past the image, up to the largest file taken and one more, to
// tell a file that is larger. Static: of zeroed memory only the pages
// written are touched.
std::uint8_t tail_buffer[kMaxImageFile - kImageSize + 1];
char output_buffer[65536];

}  // namespace

int write_settings_output(const char* program, const char* path) noexcept {
    const bool on_stdin = is_stdin(path);
    std::FILE* file = on_stdin ? stdin : std::fopen(path, "rb");
    if (file == nullptr) {
        say_about(program, path, std::strerror(errno));
        return kTroubleStatus;
    }
    CduImage image;
    const LoadResult loaded = load_image(file, image);
    int error = !loaded.opened ? loaded.error : loaded.read_error;
    std::size_t tail = 0;
    if (error == 0 && loaded.bytes_read() == kImageSize) {
        errno = 0;
        tail = std::fread(tail_buffer, 1, sizeof tail_buffer, file);
        if (std::ferror(file)) error = errno != 0 ? errno : EIO;
    }
    if (!on_stdin) std::fclose(file);  // opened for reading only: closing cannot lose anything
    if (error != 0) {
        say_about(program, path, std::strerror(error));
        return kTroubleStatus;
    }
    if (tail == sizeof tail_buffer) {
        say_about(program, path, "larger than any CDU image (over 1 MiB)");
        return kTroubleStatus;
    }

    OutputBuffer out;
    out.start(STDOUT_FILENO, output_buffer, sizeof output_buffer);
    write_settings_text(out, image, loaded.bytes_read() + tail, {tail_buffer, tail});
    out.flush();
    return finish_stdout(program, out.error()) ? 0 : kTroubleStatus;
}

}  // namespace velkan
