#include "writers/json_text.h"

#include "writers/json_writer.h"
#include "writers/text.h"

namespace velkan {

void append_json_string(std::string& out, std::string_view text) {
    // Escaping makes each byte at most six.
    const std::size_t start = out.size();
    out.resize(start + 2 + 6 * text.size());
    // Taken only after the resize, which may move the string's memory.
    char* p = out.data() + start;
    *p++ = '"';
    p = escape_json(p, text);
    *p++ = '"';
    // Cuts off the unused room: for "ab", 14 bytes were added and 4 stay.
    out.resize(static_cast<std::size_t>(p - out.data()));
}

void append_json_number(std::string& out, std::int64_t value) {
    char digits[kDecimalRoom];
    out.append(digits, put_decimal(digits, value));
}

}  // namespace velkan
