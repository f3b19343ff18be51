// The output buffer into a std::string: the one part of the buffer that needs
// the C++ runtime library, kept apart so that velkan and velkan-json, which
// never write into a string, do not link it.
#include <algorithm>

#include "writers/output_buffer.h"

namespace velkan {

// The string is the buffer's memory: it is made larger, at least doubling,
// when more room is claimed, and cut to what was written when it settles.
void grow_string(OutputBuffer& buffer, std::size_t n) {
    std::string& text = *static_cast<std::string*>(buffer.grown_);
    const auto used = static_cast<std::size_t>(buffer.next_ - buffer.begin_);
    if (n == 0)
        text.resize(used);
    else
        text.resize(std::max({used + n, 2 * text.size(), std::size_t{256}}));
    buffer.begin_ = text.data();
    buffer.next_ = buffer.begin_ + used;
    buffer.end_ = buffer.begin_ + text.size();
}

OutputBuffer::OutputBuffer(std::string& text) : grow_(grow_string), grown_(&text) {
    begin_ = text.data();
    next_ = end_ = begin_ + text.size();
}

}  // namespace velkan
