#pragma once

// Pieces of JSON text, appended to a string. Nothing here throws or fails:
// text that is not valid UTF-8 is written with U+FFFD in place of each
// maximal invalid subsequence (the replacement most decoders make), so any
// bytes at all, such as a file name, give valid JSON.

#include <cstdint>
#include <string>
#include <string_view>

namespace velkan {

// The text as a quoted JSON string: '"', '\' and control characters
// escaped, everything else (valid UTF-8) as it is.
void append_json_string(std::string& out, std::string_view text);

// The string, or null when it is empty.
void append_json_string_or_null(std::string& out, std::string_view text);

void append_json_number(std::string& out, std::int64_t value);
void append_json_bool(std::string& out, bool value);
void append_json_null(std::string& out);

// A JSON array with one element on each line, for a member indented by
// `indent`: "[]" when empty, else "[\n" INDENT " ELEMENT,\n" ... INDENT "]",
// each element written by append(element).
template <typename Items, typename Append>
void append_json_list(std::string& out, Items&& items, std::string_view indent,
                      Append append) {
    out.push_back('[');
    bool first = true;
    for (auto&& item : items) {
        out.append(first ? "\n" : ",\n").append(indent).push_back(' ');
        first = false;
        append(item);
    }
    if (!first) out.append("\n").append(indent);
    out.push_back(']');
}

}  // namespace velkan
