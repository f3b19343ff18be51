#pragma once
// An image as text and back: the hex dump that `xxd` prints, the C array
// that `xxd -i` prints, and the reading of a dump pasted from a console or a
// log, in xxd's form, hexdump -C's (its "*" for repeated lines included) or
// as plain hex digits.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velkan {

// As `xxd` prints the bytes: 16 a line, each line its offset, the bytes in
// groups of two and the printable ones as text.
std::string hex_text(std::span<const std::uint8_t> bytes);

// As `xxd -i NAME` prints the bytes of a file named NAME.
std::string c_array(std::string_view name, std::span<const std::uint8_t> bytes);

struct ParsedDump {
    std::vector<std::uint8_t> bytes;
    std::string error;  // empty when the text was read
};

// The bytes of a dump, of at most `limit` bytes.
ParsedDump parse_hex_dump(std::string_view text, std::size_t limit);

}  // namespace velkan
