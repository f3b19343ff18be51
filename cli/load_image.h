#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "model/load.h"

namespace velkan {

// Reads the start of the file into the image as model/load.h lays it out:
// 2048 bytes, then (when those were all there) 1536 more; bytes that the
// file does not supply are 0. The file is opened for reading only; a
// file that cannot be opened, or a directory, leaves opened false. Any other
// failing read is recorded in read_error and otherwise counts as a short read:
// velkan reports it as one, the companion programs refuse the image.
//
// Measured, the load also finds how long the whole file is, from where the
// stream stood: a load that stopped short stopped at the end of the file; a
// regular file tells its size; anything else (a pipe, a terminal, a device)
// is read one byte further, and when that byte is there the length is
// kLengthPastImage: an endless stream is not read on. A read that fails on
// the way is recorded in read_error.
enum class FileLength : bool { Unmeasured, Measured };
LoadResult load_image(const char* path, CduImage& image,
                      FileLength length = FileLength::Unmeasured) noexcept;

// The same from a stream that is already open; the stream is not closed.
LoadResult load_image(std::FILE* file, CduImage& image,
                      FileLength length = FileLength::Unmeasured) noexcept;

class TextReport;

// What velkan writes before the load messages and the report: the banner,
// then the file line, "CDU file: " and the path; or, for a file it cannot
// open, the open error after the file line.
inline constexpr std::string_view kBanner = "Velkan v0.4a by Quendt\n";
inline constexpr std::string_view kFileLine = "CDU file: ";
inline constexpr std::string_view kOpenError = "Open fid file Error\n";

// Everything the driver writes after the file line for an image that was
// opened: the load messages, then the report.
void write_loaded_image(const LoadResult& result, const CduImage& image, TextReport& out);

}  // namespace velkan
