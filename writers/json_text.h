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

// The value's decimal digits, as JSON and the text outputs write a number.
void append_json_number(std::string& out, std::int64_t value);

}  // namespace velkan
