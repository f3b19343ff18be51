#include "writers/value_text.h"

#include <cstring>

#include "model/catalogue.h"
#include "writers/json_text.h"
#include "writers/text.h"

namespace velkan {

namespace {
constexpr std::size_t kNumberRoom = kDecimalRoom;  // put_decimal's room
static_assert(value_room(nullptr) == kNumberRoom);
}  // namespace

char* write_value(char* at, std::int32_t value, const Description* description) noexcept {
    at = put_decimal(at, value);
    if (description == nullptr) return at;
    *at++ = ' ';
    *at++ = '(';
    std::memcpy(at, description->text.data(), description->text.size());
    at += description->text.size();
    *at++ = ')';
    return at;
}

void append_value(std::string& out, std::int32_t value, const Description* description) {
    const std::size_t start = out.size();
    out.resize(start + value_room(description));
    char* end = write_value(out.data() + start, value, description);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

void put_value(OutputBuffer& out, std::int32_t value, const Description* description) noexcept {
    out.commit(write_value(out.claim(value_room(description)), value, description));
}

void append_hex_byte(std::string& out, std::uint8_t byte) {
    char text[4];
    out.append(text, put_hex_byte(text, byte));
}

void append_entry(std::string& out, const std::optional<SmartAttribute>& e) {
    if (!e) {
        out.append("empty");
        return;
    }
    // Written by hand: this runs for every entry of every image of a fleet.
    append_hex_byte(out, e->attribute);
    out.push_back(' ');
    append_hex_byte(out, e->internal_id);
    out.push_back(' ');
    append_json_number(out, e->threshold);
    out.push_back(' ');
    append_hex_byte(out, e->flag);
}

ValueTexts::ValueTexts() : by_raw_(catalogue().size()) {}

std::string_view ValueTexts::make(std::size_t at, std::uint32_t raw) {
    const Setting& s = *catalogue()[at].setting;
    wide_.clear();
    append_value(wide_, reported_value(raw),
                 s.kind == Kind::Enumerated ? describe(s.descriptions, raw) : nullptr);
    if (raw > 0xFF) return wide_;  // only a field wider than eight bits has such values
    std::unique_ptr<std::string_view[]>& texts = by_raw_[at];
    if (!texts) texts = std::make_unique<std::string_view[]>(256);
    return texts[raw] = kept_.emplace_back(wide_);
}

}  // namespace velkan
