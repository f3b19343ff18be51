#pragma once

// A setting's value and a SMART entry as the text outputs show them, for
// the programs that show values outside the report (velkan-diff's
// comparisons and tallies, velkan-set's descriptions). Each text is written
// by one function over memory with room for it, and appended to a string or
// put into an output buffer through it. Numbers are decimal, as the report
// and the JSON numbers write them.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/setting.h"
#include "writers/output_buffer.h"
#include "writers/text.h"

namespace velkan {

// The value as the report shows it, with its description in parentheses:
// "1 (500ms)", or "150" for a value without one, in value_room bytes of
// room (put_decimal's for the number).
constexpr std::size_t value_room(const Description* description) noexcept {
    return kDecimalRoom + (description != nullptr ? description->text.size() + 3 : 0);
}
char* write_value(char* at, std::int32_t value, const Description* description) noexcept;
void append_value(std::string& out, std::int32_t value, const Description* description);
void put_value(OutputBuffer& out, std::int32_t value, const Description* description) noexcept;

// "0x0c": a byte in two lowercase hexadecimal digits.
void append_hex_byte(std::string& out, std::uint8_t byte);

// "0xf1 0x0c 0 0x32": attribute, internal id, threshold and flag; "empty"
// for an entry that is not defined.
void append_entry(std::string& out, const std::optional<SmartAttribute>& entry);

// A setting's value as the report shows it from its raw bits ("1 (500ms)",
// append_value's text), for the settings of the catalogue, by their place
// in it. The text of each value of a field of up to eight bits is made the
// first time it is asked for and kept; a wider field's is made each time,
// valid until the next.
class ValueTexts {
public:
    ValueTexts();
    std::string_view text(std::size_t at, std::uint32_t raw) {
        if (raw <= 0xFF && by_raw_[at] && !by_raw_[at][raw].empty()) return by_raw_[at][raw];
        return make(at, raw);
    }

private:
    // Makes the text, and keeps it when raw has at most eight bits.
    std::string_view make(std::size_t at, std::uint32_t raw);

    // For each setting of the catalogue, its values' texts by raw bits,
    // made when the setting is first asked for; an empty text is not made yet.
    std::vector<std::unique_ptr<std::string_view[]>> by_raw_;
    std::deque<std::string> kept_;  // what they point into; a deque never moves them
    std::string wide_;
};

}  // namespace velkan
