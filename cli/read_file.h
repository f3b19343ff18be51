#pragma once

// Reading a whole file into memory, up to a limit: an image, or a document
// of one.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/load.h"

namespace velkan {

enum class ReadStatus { Read, Failed, TooLarge };

struct WholeFile {
    ReadStatus status = ReadStatus::Failed;
    int error = 0;  // errno when Failed
    std::vector<std::uint8_t> bytes;
};

// Reads the descriptor from where it stands to the end of its file,
// TooLarge past limit bytes. A read that fails (a directory, an I/O error)
// is a failure, not an end of file; the descriptor is not closed.
WholeFile read_whole(int fd, std::size_t limit = kMaxImageFile);

// Opens the path for reading only and reads it whole.
WholeFile read_whole(const char* path, std::size_t limit = kMaxImageFile);

}  // namespace velkan
