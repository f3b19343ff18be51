#include "cli/load_image.h"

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

}  // namespace velkan
