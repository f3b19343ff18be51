#include "cli/load_image.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "writers/text_report.h"
#include "sections/sections.h"

namespace velkan {

namespace {

// Reads up to size bytes; a read that fails, rather than reaching the end of
// the file, is recorded in read_error unless an earlier one was.
std::size_t read_chunk(std::FILE* file, std::uint8_t* into, std::size_t size,
                       int& read_error) noexcept {
    errno = 0;
    const std::size_t n = std::fread(into, 1, size, file);
    if (read_error == 0 && std::ferror(file)) read_error = errno != 0 ? errno : EIO;
    return n;
}

// Sets file_length to the bytes loaded and all that follow them, the stream
// standing right after the loaded bytes (see load_image).
void measure_rest(std::FILE* file, LoadResult& result) noexcept {
    result.file_length = result.bytes_read();
    if (result.bytes_read() < kImageSize) return;
    // A regular file holds the rest of its size past where the stream
    // stands (standard input need not have started at its beginning). Some
    // regular files, those of /proc, say 0 whatever they hold: they are read
    // as streams are.
    struct stat status;
    const off_t at = ftello(file);
    if (at >= 0 && fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode) &&
        status.st_size >= at) {
        result.file_length += static_cast<std::uint64_t>(status.st_size - at);
        return;
    }
    // A stream may never end (a pipe from yes, /dev/zero): one byte more
    // tells whether it is longer than the image.
    errno = 0;
    if (std::fgetc(file) != EOF) {
        result.file_length = kLengthPastImage;
    } else if (result.read_error == 0 && std::ferror(file)) {
        result.read_error = errno != 0 ? errno : EIO;
    }
}

}  // namespace

LoadResult load_image(std::FILE* file, CduImage& image, FileLength length) noexcept {
    int read_error = 0;
    std::size_t supplied = read_chunk(file, image.data(), kChunk1Size, read_error);
    // Opening a directory for reading succeeds; reading it fails with EISDIR.
    if (supplied == 0 && read_error == EISDIR) {
        image.fill(0);
        return LoadResult{.error = EISDIR};
    }
    if (supplied == kChunk1Size)
        supplied += read_chunk(file, image.data() + kChunk1Size, kChunk2Size, read_error);
    LoadResult result = complete_load(image, supplied);
    result.read_error = read_error;
    if (length == FileLength::Measured && result.read_error == 0) measure_rest(file, result);
    return result;
}

LoadResult load_image(const char* path, CduImage& image, FileLength length) noexcept {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        image.fill(0);
        return LoadResult{.error = errno};
    }
    const LoadResult result = load_image(file, image, length);
    std::fclose(file);  // opened for reading only: closing cannot lose anything
    return result;
}

void write_loaded_image(const LoadResult& result, const CduImage& image, TextReport& out) {
    for (std::string_view message : load_messages(result).text) out.text(message);
    write_report(image, out);
}

}  // namespace velkan
