// The output buffer into a std::string: the one part of the buffer that needs
// the C++ runtime library, kept apart so that velkan and velkan-json, which
// never write into a string, do not link it.
#include <algorithm>

#include "writers/output_buffer.h"

namespace velkan {

// The string is the buffer's memory: when more room is claimed it is made
// longer by that room, at least a step, and it is cut to what was written
// when it settles. The steps are short, since each fills its room with
// zeros: a buffer started over a long string (a comparison's lines after
// the text of the images before) costs a step, not the string's length.
// The string's capacity grows geometrically by itself, so text of any
// length still costs time in proportion to its length.
void grow_string(OutputBuffer& buffer, std::size_t n) {
    constexpr std::size_t kStep = 2048;
    std::string& text = *static_cast<std::string*>(buffer.grown_);
    const auto used = static_cast<std::size_t>(buffer.next_ - buffer.begin_);
    if (n == 0)
        text.resize(used);
    else
        text.resize(used + std::max(n, kStep));
    buffer.begin_ = text.data();
    buffer.next_ = buffer.begin_ + used;
    buffer.end_ = buffer.begin_ + text.size();
}

OutputBuffer::OutputBuffer(std::string& text) : grow_(grow_string), grown_(&text) {
    begin_ = text.data();
    next_ = end_ = begin_ + text.size();
}

}  // namespace velkan
