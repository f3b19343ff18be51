#include "cli/load_image.h"

#include <sys/stat.h>

#include <cerrno>

#include "report/text_report.h"
#include "sections/sections.h"

namespace velkan {

LoadResult load_image(std::FILE* file, CduImage& image) noexcept {
    image.fill(0);
    LoadResult result;
    // Opening a directory for reading succeeds; reading it fails with EISDIR.
    errno = 0;
    result.chunk1_bytes = std::fread(image.data(), 1, kChunk1Size, file);
    if (result.chunk1_bytes == 0 && std::ferror(file) && errno == EISDIR) {
        result.error = EISDIR;
        return result;
    }
    result.opened = true;
    result.chunk2_bytes = std::fread(image.data() + kChunk1Size, 1, kChunk2Size, file);
    return result;
}

LoadResult load_image(const char* path, CduImage& image) noexcept {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        image.fill(0);
        return LoadResult{.error = errno};
    }
    const LoadResult result = load_image(file, image);
    std::fclose(file);  // opened for reading only: closing cannot lose anything
    return result;
}

LoadMessages load_messages(const LoadResult& result) noexcept {
    LoadMessages messages;
    std::size_t n = 0;
    if (!result.chunk1_complete()) messages.text[n++] = kReadErrorMessage;
    if (!result.chunk2_complete()) messages.text[n++] = kShortImageMessage;
    return messages;
}

void write_loaded_image(const LoadResult& result, const CduImage& image, TextReport& out) {
    for (std::string_view message : load_messages(result).text) out.text(message);
    write_report(image, out);
}

FileLength file_length(std::FILE* file, const LoadResult& loaded) noexcept {
    FileLength length{loaded.bytes_read(), 0};
    if (loaded.bytes_read() < kImageSize) return length;
    // A regular file holds the rest of its size past where the stream
    // stands (standard input need not have started at its beginning). Some
    // regular files, those of /proc, say 0 whatever they hold: they are read.
    struct stat status;
    const off_t at = ftello(file);
    if (at >= 0 && fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode) &&
        status.st_size >= at) {
        length.bytes += static_cast<std::uint64_t>(status.st_size - at);
        return length;
    }
    char rest[65536];
    for (;;) {
        errno = 0;
        const std::size_t n = std::fread(rest, 1, sizeof rest, file);
        length.bytes += n;
        if (n == sizeof rest) continue;
        if (std::ferror(file)) length.error = errno != 0 ? errno : EIO;
        return length;
    }
}

}  // namespace velkan
