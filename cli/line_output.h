#pragma once

// Standard output that holds lines, each one whole: JSON Lines documents.
// When a write fails (a full disk), a regular file is cut back to its last
// whole line, so that nothing after the failure is a line cut off; on a
// pipe or a device, where what was written is gone, the message says when
// the last line written is not whole.

#include "writers/output_buffer.h"

namespace velkan {

class LineOutput {
public:
    // Notes where the output begins on the descriptor, before any of it is
    // written: text that was in the file before stays.
    explicit LineOutput(int fd) noexcept;

    // Ends the output, all of which went through `out` to the descriptor.
    // With no failure, as finish_stdout(program, 0). After a failure:
    // "PROGRAM: standard output: REASON" and, for a regular file, "; the
    // file ends with its last whole line" once it is cut back to it; else
    // ": its last line is incomplete" when the bytes that got out do not
    // end a line. Standard output is closed and the result is false.
    bool finish(const char* program, const OutputBuffer& out) const noexcept;

private:
    int fd_;
    bool regular_ = false;
    unsigned long long start_ = 0;  // the offset of the first byte written
};

}  // namespace velkan
