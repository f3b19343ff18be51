/*
 * Turns raw bytes into a zero-padded image and counts how much of each chunk was supplied; the
 * load messages follow from those counts.
 */
#include "model/load.h"

#include <algorithm>
#include <cstring>

namespace velkan {

LoadResult complete_load(CduImage& image, std::size_t supplied) noexcept {
    supplied = std::min(supplied, kImageSize);
    std::memset(image.data() + supplied, 0, kImageSize - supplied);
    LoadResult result;
    result.opened = true;
    result.chunk1_bytes = std::min(supplied, kChunk1Size);
    // Chunk 1 fills first: 3000 supplied bytes count as 2048 and 952.
    result.chunk2_bytes = supplied - result.chunk1_bytes;
    return result;
}

LoadResult load_bytes(std::span<const std::uint8_t> bytes, CduImage& image) noexcept {
    const std::size_t supplied = std::min(bytes.size(), kImageSize);
    // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (supplied != 0) std::memcpy(image.data(), bytes.data(), supplied);
    LoadResult result = complete_load(image, supplied);
    result.file_length = bytes.size();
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
