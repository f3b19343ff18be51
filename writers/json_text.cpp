#include "writers/json_text.h"

#include <charconv>

#include "writers/json_writer.h"

namespace velkan {

void append_json_string(std::string& out, std::string_view text) {
    // Escaping makes each byte at most six.
    const std::size_t start = out.size();
    out.resize(start + 2 + 6 * text.size());
    char* p = out.data() + start;
    *p++ = '"';
    p = escape_json(p, text);
    *p++ = '"';
    out.resize(static_cast<std::size_t>(p - out.data()));
}

void append_json_number(std::string& out, std::int64_t value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

}  // namespace velkan
