#pragma once

// Reading a whole image file into memory and replacing a file with new bytes
// without ever leaving it half written.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace velkan {

// Files larger than this are no CDU image; reading stops there, so that a
// device such as /dev/zero does not fill the memory.
inline constexpr std::size_t kMaxImageFile = std::size_t{1} << 20;

enum class ReadStatus { Read, Failed, TooLarge };

struct WholeFile {
    ReadStatus status = ReadStatus::Failed;
    int error = 0;  // errno when Failed
    std::vector<std::uint8_t> bytes;
};

// Reads the stream to its end. A read that fails (a directory, an I/O error)
// is a failure, not an end of file; the stream is not closed.
WholeFile read_whole(std::FILE* file);

// Opens the path for reading only and reads it whole.
WholeFile read_whole(const char* path);

// Replaces the file at path with the bytes, atomically: they are written to
// a new file in the same directory, flushed to the disk and renamed over
// path. On any failure the new file is removed and path is as it was.
// A file that is replaced keeps its permission bits (and its owner, where
// the user may give files away); a new one gets 0666 less the umask. A
// symbolic link is followed: the file it names is replaced. Only a regular
// file, or a path that does not exist, may be replaced.
// Returns an empty string on success, else the reason, as
// "PATH: No space left on device".
std::string replace_file(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace velkan
