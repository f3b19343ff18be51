#pragma once

// The pieces velkan-diff's outputs are made of, in text and in JSON, shared
// by the comparison of two images, the tally of many and the comparison
// with a reference; and a SMART entry as one number, the form in which the
// comparisons tell entries apart and the tally counts them. Numbers in text
// are appended with append_json_number (json_text.h): the decimal text the
// report shows is the JSON number's.

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/catalogue.h"
#include "model/setting.h"
#include "writers/json_writer.h"
#include "writers/text.h"

namespace velkan {

// A SMART entry's four bytes as one number, attribute first; 0 is an entry
// that is not defined (a defined entry has a byte that is not 0).
constexpr std::uint32_t smart_key(const SmartAttribute& e) noexcept {
    return std::uint32_t{e.attribute} << 24 | std::uint32_t{e.internal_id} << 16 |
           std::uint32_t{e.threshold} << 8 | e.flag;
}
constexpr std::uint32_t smart_key(const std::optional<SmartAttribute>& e) noexcept {
    return e ? smart_key(*e) : 0;
}
// The entry at this index that smart_key gave the key, or nothing for 0.
constexpr std::optional<SmartAttribute> smart_entry(unsigned index, std::uint32_t key) noexcept {
    if (key == 0) return std::nullopt;
    const auto byte = [&](unsigned shift) { return static_cast<std::uint8_t>(key >> shift); };
    return SmartAttribute{static_cast<std::uint8_t>(index), byte(24), byte(16), byte(8), byte(0)};
}

// "[Section / Group] Label", or "[Section] Label" outside a group.
void append_place(std::string& out, std::string_view section, std::string_view group,
                  const Setting& setting);
// The same text for a setting of the catalogue, made once.
std::string_view place_text(const CatalogueEntry& entry);
// "[SMART] 07"
void append_smart_place(std::string& out, unsigned index);
// The value as the report shows it, with its description in parentheses.
void append_value(std::string& out, std::int32_t value, const Description* description);
// "0xf1 0x0c 0 0x32": attribute, internal id, threshold and flag; "empty"
// for an entry that is not defined.
void append_entry(std::string& out, const std::optional<SmartAttribute>& entry);
// "0x0c": a byte in two lowercase hexadecimal digits.
void append_hex_byte(std::string& out, std::uint8_t byte);
// "[Reserved] byte 1542"
void append_reserved_place(std::string& out, unsigned offset);
// "[Reserved] byte 1542: 0x0c -> 0x00\n"
void append_reserved_line(std::string& out, unsigned offset, std::uint8_t a, std::uint8_t b);
// "[Unread] bytes 1916-1919", or "[Unread] byte 1625" for one byte.
void append_unread_place(std::string& out, unsigned first, unsigned last);
// "[Unread] bytes 1916-1919 differ\n", or "[Unread] byte 1625 differs\n".
void append_unread_line(std::string& out, unsigned first, unsigned last);

// The members "section_key", "section_title", "group", "key" and "label"
// of the current object: the names velkan-json gives them.
void write_place_json(JsonWriter& out, const CatalogueEntry& entry);
// {"attribute": N, "internal_id": N, "threshold": N, "flag": N}, or null.
void write_entry_json(JsonWriter& out, const std::optional<SmartAttribute>& entry);
// The members "file" and "bytes_read" of the current object.
void write_file_json(JsonWriter& out, std::string_view path, std::size_t bytes_read);
// The text, or null when it is empty.
void write_string_or_null(JsonWriter& out, std::string_view text);
// {"first": N, "last": N}: a run of bytes.
void write_byte_range_json(JsonWriter& out, unsigned first, unsigned last);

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

// Text put at the end of a string through a pointer: what runs for every
// line of every image of a fleet costs a copy per piece rather than a call
// to grow the string. Room is made before each line for all its pieces.
class TextRoom {
public:
    explicit TextRoom(std::string& out) noexcept
        : out_(out), at_(out.data() + out.size()), end_(at_) {}
    TextRoom(const TextRoom&) = delete;
    TextRoom& operator=(const TextRoom&) = delete;
    // The string ends where the last piece does.
    ~TextRoom() { out_.resize(static_cast<std::size_t>(at_ - out_.data())); }

    // Room for at least n more bytes.
    void make_room(std::size_t n) {
        if (static_cast<std::size_t>(end_ - at_) < n) grow(n);
    }
    void put(std::string_view text) noexcept {
        std::memcpy(at_, text.data(), text.size());
        at_ += text.size();
    }
    void put(char c) noexcept { *at_++ = c; }
    // In decimal, in kNumberRoom bytes of room (put_decimal).
    static constexpr std::size_t kNumberRoom = kDecimalRoom;
    void number(std::int64_t value) noexcept { at_ = put_decimal(at_, value); }
    // The value as the report shows it, with its description in parentheses.
    static std::size_t value_room(const Description* description) noexcept {
        return kNumberRoom + (description != nullptr ? description->text.size() + 3 : 0);
    }
    void value(std::int32_t value, const Description* description) noexcept {
        number(value);
        if (description == nullptr) return;
        put(" (");
        put(description->text);
        put(')');
    }

private:
    // The string grows in steps of a few lines: each step zeroes its new room
    // (as resize does) in a short loop, and once the string's capacity is
    // reached the steps cost no copy.
    static constexpr std::size_t kStep = 1536;
    void grow(std::size_t n) {
        const auto used = static_cast<std::size_t>(at_ - out_.data());
        out_.resize(used + (n > kStep ? n : kStep));
        at_ = out_.data() + used;
        end_ = out_.data() + out_.size();
    }

    std::string& out_;
    char* at_;
    char* end_;
};

}  // namespace velkan
