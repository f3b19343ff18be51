#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "report/cdu_image.h"

namespace velkan {

inline constexpr std::string_view kReadErrorMessage = "Read CDU file Error\n";
inline constexpr std::string_view kShortImageMessage = "2048 bytes CDU detected\n";

struct LoadResult {
    bool opened = false;
    int error = 0;                 // errno of the failure when not opened
    int read_error = 0;            // errno of the first read that failed other than at end of file
    std::size_t chunk1_bytes = 0;  // of kChunk1Size
    std::size_t chunk2_bytes = 0;  // of kChunk2Size
    std::uint64_t file_length = 0; // the whole file's length, when the load measured it

    bool chunk1_complete() const noexcept { return chunk1_bytes == kChunk1Size; }
    bool chunk2_complete() const noexcept { return chunk2_bytes == kChunk2Size; }
    std::size_t bytes_read() const noexcept { return chunk1_bytes + chunk2_bytes; }
};

// Zero-fills the image and reads the start of the file into it, 2048 bytes
// into offsets 0-2047 and then 1536 bytes into offsets 2048-3583. Bytes that
// the file does not supply stay 0. The file is opened for reading only; a
// file that cannot be opened, or a directory, leaves opened false. Any other
// failing read is recorded in read_error and otherwise counts as a short read:
// velkan reports it as one, the companion programs refuse the image.
//
// Measured, the load also finds how long the whole file is, from where the
// stream stood: a load that stopped short stopped at the end of the file; a
// regular file tells its size; anything else (a pipe, a terminal, a device)
// is read on to its end, so an endless stream never ends. A read that fails
// on the way is recorded in read_error.
enum class FileLength : bool { Unmeasured, Measured };
LoadResult load_image(const char* path, CduImage& image,
                      FileLength length = FileLength::Unmeasured) noexcept;

// The same from a stream that is already open; the stream is not closed.
LoadResult load_image(std::FILE* file, CduImage& image,
                      FileLength length = FileLength::Unmeasured) noexcept;

// The messages that tell of an incomplete load, in the order they are
// printed: chunk 1 short, then chunk 2 short. Unused entries are empty.
struct LoadMessages {
    std::string_view text[2];
};
LoadMessages load_messages(const LoadResult& result) noexcept;

class TextReport;

// Everything the driver writes after the file line for an image that was
// opened: the load messages, then the report.
void write_loaded_image(const LoadResult& result, const CduImage& image, TextReport& out);

}  // namespace velkan
