#pragma once

// The entries of a directory that may be images, for velkan-diff DIR1 DIR2.

#include <string>
#include <vector>

namespace velkan {

// Whether the path names a directory, a symbolic link to one included.
bool is_directory(const char* path) noexcept;

// Appends to names the name of each entry of the directory, in the order
// the directory lists them, but for its subdirectories (symbolic links to
// directories included), which are not compared: the comparison is not
// recursive. An entry that cannot be looked at is kept, so that its trouble
// is told when it is read. A directory that cannot be read is said as
// "PROGRAM: DIR: REASON" on standard error, and the result is false.
bool list_directory(const char* program, const char* dir, std::vector<std::string>& names);

}  // namespace velkan
