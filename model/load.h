#pragma once

// How the bytes of a file become an image, for every program: the first 2048
// bytes fill offsets 0-2047, the next 1536 fill offsets 2048-3583, and
// whatever the file does not supply is 0. A file shorter than either chunk is
// told by the load messages; the image is decoded all the same.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "model/cdu_image.h"

namespace velkan {

inline constexpr std::string_view kReadErrorMessage = "Read CDU file Error\n";
inline constexpr std::string_view kShortImageMessage = "2048 bytes CDU detected\n";

// Files larger than this are no CDU image. A program that reads a whole file
// stops there, so that a device such as /dev/zero does not fill the memory.
inline constexpr std::size_t kMaxImageFile = std::size_t{1} << 20;
inline constexpr std::string_view kMaxImageFileText = "1 MiB";

// The file_length of a measured load of a stream that goes on past the
// image: a stream is not read to its end, so its length is not known.
inline constexpr std::uint64_t kLengthPastImage = ~std::uint64_t{0};

struct LoadResult {
    bool opened = false;
    int error = 0;                 // errno of the failure when not opened
    int read_error = 0;            // errno of the first read that failed other than at end of file
    std::size_t chunk1_bytes = 0;  // of kChunk1Size
    std::size_t chunk2_bytes = 0;  // of kChunk2Size
    std::uint64_t file_length = 0; // the whole file's length, when the load measured it,
                                   // or kLengthPastImage

    bool chunk1_complete() const noexcept { return chunk1_bytes == kChunk1Size; }
    bool chunk2_complete() const noexcept { return chunk2_bytes == kChunk2Size; }
    std::size_t bytes_read() const noexcept { return chunk1_bytes + chunk2_bytes; }
};

// The image holds the first `supplied` bytes of the file (at most
// kImageSize) from offset 0: zeroes the rest and counts the chunks.
LoadResult complete_load(CduImage& image, std::size_t supplied) noexcept;

// The image a file holding these bytes loads as.
LoadResult load_bytes(std::span<const std::uint8_t> bytes, CduImage& image) noexcept;

// The image alone, for those that need no counts.
inline CduImage loaded_image(std::span<const std::uint8_t> bytes) noexcept {
    CduImage image;
    load_bytes(bytes, image);
    return image;
}

// The messages that tell of an incomplete load, in the order they are
// printed: chunk 1 short, then chunk 2 short. Unused entries are empty.
struct LoadMessages {
    std::string_view text[2];
};
LoadMessages load_messages(const LoadResult& result) noexcept;

}  // namespace velkan
