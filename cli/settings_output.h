#pragma once

// velkan-json --settings: an image file's settings text
// (writers/settings_text.h) on standard output.

namespace velkan {

// Reads the whole file the path names ("-": standard input), up to the
// largest image file velkan-set takes, and writes its settings text to
// standard output, ending it as the companions end their output. Trouble
// (a file that cannot be opened or read, or is too large, or standard
// output that cannot be written) is said on standard error as
// "PROGRAM: PATH: REASON". Returns the exit status: 0, or 2 on trouble.
int write_settings_output(const char* program, const char* path) noexcept;

}  // namespace velkan
