#include "cli/load_image.h"

#include <cerrno>
#include <cstdio>

namespace velkan {

LoadResult load_image(const char* path, CduImage& image) noexcept {
    image.fill(0);
    LoadResult result;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return result;

    // Opening a directory for reading succeeds; reading it fails with EISDIR.
    errno = 0;
    result.chunk1_bytes = std::fread(image.data(), 1, kChunk1Size, file);
    if (result.chunk1_bytes == 0 && std::ferror(file) && errno == EISDIR) {
        std::fclose(file);
        return result;
    }
    result.opened = true;
    result.chunk2_bytes = std::fread(image.data() + kChunk1Size, 1, kChunk2Size, file);
    std::fclose(file);  // read-only: nothing to lose if closing fails
    return result;
}

LoadMessages load_messages(const LoadResult& result) noexcept {
    LoadMessages messages;
    std::size_t n = 0;
    if (!result.chunk1_complete()) messages.text[n++] = kReadErrorMessage;
    if (!result.chunk2_complete()) messages.text[n++] = kShortImageMessage;
    return messages;
}

}  // namespace velkan
