#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "model/field.h"

namespace velkan {

// How a description is attached to its value. Almost every description is
// written as " (text)\n"; a few are written as " text)\n", without the opening
// parenthesis, and that form is part of the report.
enum class Wrap : std::uint8_t { Parentheses, ClosingOnly };

struct Description {
    std::uint32_t value;
    std::string_view text;
    Wrap wrap = Wrap::Parentheses;
};

using Descriptions = std::span<const Description>;

enum class Kind : std::uint8_t { Numeric, Enumerated };

// The values a numeric setting takes, where its label states them, as
// "Average Power Level 0-100" does: a value of the field outside low..high
// is out of range. A setting whose label states no range takes every value
// of its field, and its range is not bounded.
struct ValueRange {
    bool bounded = false;
    std::uint32_t low = 0;
    std::uint32_t high = 0;

    constexpr bool contains(std::uint32_t value) const noexcept {
        return !bounded || (value >= low && value <= high);
    }
    constexpr bool operator==(const ValueRange&) const noexcept = default;
};

constexpr ValueRange value_range(std::uint32_t low, std::uint32_t high) noexcept {
    return ValueRange{true, low, high};
}

// A setting's label is the text the report prints, kept letter for letter;
// its key is the stable name programs and scripts use for it: lowercase words
// joined by underscores, unique across the report. A numeric setting's range
// is the one its label states, if any.
struct Setting {
    std::string_view label;
    std::string_view key;
    Field field;
    Kind kind;
    Descriptions descriptions;
    ValueRange range;
};

// Whether the text is a well-formed key: lowercase letters and digits in
// words joined by single underscores.
constexpr bool is_key(std::string_view key) noexcept {
    if (key.empty() || key.front() == '_' || key.back() == '_') return false;
    char previous = 0;
    for (const char c : key) {
        const bool word = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!word && !(c == '_' && previous != '_')) return false;
        previous = c;
    }
    return true;
}

// The range a label states at its end, as " 0-100": two decimal numbers
// joined by a hyphen, after a blank. Not bounded when the label states none.
constexpr ValueRange stated_range(std::string_view label) noexcept {
    const std::size_t blank = label.rfind(' ');
    if (blank == std::string_view::npos) return {};
    const std::string_view words = label.substr(blank + 1);
    const std::size_t hyphen = words.find('-');
    if (hyphen == std::string_view::npos) return {};
    // A number of one to nine digits, so that it fits 32 bits.
    const auto number = [](std::string_view digits, std::uint32_t& value) {
        if (digits.empty() || digits.size() > 9) return false;
        value = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + static_cast<std::uint32_t>(c - '0');
        }
        return true;
    };
    ValueRange range{true, 0, 0};
    if (!number(words.substr(0, hyphen), range.low) || !number(words.substr(hyphen + 1), range.high))
        return {};
    return range;
}

// The largest value the field holds.
constexpr std::uint32_t field_max(Field field) noexcept {
    return field.value_mask();
}

// A numeric setting whose label states no range.
constexpr Setting numeric(std::string_view label, std::string_view key, Field field) {
    if (!is_key(key) || stated_range(label).bounded) detail::invalid_table_entry();
    return Setting{label, key, field, Kind::Numeric, {}, {}};
}
// A numeric setting whose label states its range: the range given must be
// the label's, and lie within the field.
constexpr Setting numeric(std::string_view label, std::string_view key, Field field,
                          ValueRange range) {
    if (!is_key(key) || !range.bounded || range.low > range.high ||
        range.high > field_max(field) || stated_range(label) != range)
        detail::invalid_table_entry();
    return Setting{label, key, field, Kind::Numeric, {}, range};
}
constexpr Setting enumerated(std::string_view label, std::string_view key, Field field,
                             Descriptions descriptions) {
    if (!is_key(key)) detail::invalid_table_entry();
    return Setting{label, key, field, Kind::Enumerated, descriptions, {}};
}

// The description of a value, or nullptr when the value has none.
constexpr const Description* describe(Descriptions descriptions, std::uint32_t value) noexcept {
    for (const Description& d : descriptions)
        if (d.value == value) return &d;
    return nullptr;
}

// The number a description begins with, when the description is a
// quantity: a decimal number, with a sign or a decimal part or neither,
// alone or followed by its unit, a word of letters after an optional blank
// ("10 ms", "1.5 s", "250ms", "6 GBs", "+3"). Its text is the number as
// written ("1.5", "+3"); empty when the description is no quantity, as
// "5.0.2 Settings" or "Default (10 ms)" are not.
constexpr std::string_view quantity_number(std::string_view text) noexcept {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t digits = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i == digits) return {};
    if (i < text.size() && text[i] == '.') {
        const std::size_t fraction = ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        if (i == fraction) return {};
    }
    const std::size_t end = i;
    if (i < text.size() && text[i] == ' ') ++i;
    const std::size_t unit = i;
    while (i < text.size() && ((text[i] >= 'a' && text[i] <= 'z') || (text[i] >= 'A' && text[i] <= 'Z'))) ++i;
    if (i != text.size() || (unit != end && i == unit)) return {};
    return text.substr(0, end);
}

// Whether a description names the setting's default ("Default (10 ms)",
// "Firmware setting based on die per lane (default)"): the word "default"
// in any case.
constexpr bool names_default(std::string_view text) noexcept {
    constexpr std::string_view word = "default";
    for (std::size_t at = 0; at + word.size() <= text.size(); ++at) {
        bool same = true;
        for (std::size_t i = 0; i < word.size() && same; ++i) {
            const char c = text[at + i];
            same = (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == word[i];
        }
        if (same) return true;
    }
    return false;
}

// Whether a setting's values are quantities: it is enumerated, and every
// description but those naming the default is a quantity (at least one is).
// A bare number given to such a setting could be meant as the code or as
// the quantity, and so is not taken; the code is written raw:N.
constexpr bool takes_quantities(const Setting& setting) noexcept {
    if (setting.kind != Kind::Enumerated) return false;
    bool any = false;
    for (const Description& d : setting.descriptions) {
        if (names_default(d.text)) continue;
        if (quantity_number(d.text).empty()) return false;
        any = true;
    }
    return any;
}

// Whether the text is printable ASCII without quotes or backslashes, so that
// every output format can carry it as it is. Every label and description is.
constexpr bool is_plain_text(std::string_view text) noexcept {
    for (const char c : text)
        if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') return false;
    return true;
}

inline constexpr unsigned kLabelWidth = 53;
inline constexpr unsigned kWideLabelWidth = 70;
inline constexpr unsigned kMaxLabelWidth = kWideLabelWidth;
inline constexpr std::size_t kMaxDescription = 120;

// The settings of one block of a report section, printed in table order with
// their labels padded to one width.
struct SettingTable {
    unsigned label_width;
    std::span<const Setting> rows;

    constexpr SettingTable(unsigned width, std::span<const Setting> settings)
        : label_width(width), rows(settings) {
        if (label_width > kMaxLabelWidth) detail::invalid_table_entry();
        for (const Setting& s : rows) {
            if (s.label.size() > label_width || !is_plain_text(s.label))
                detail::invalid_table_entry();
            for (const Description& d : s.descriptions)
                if (d.text.size() > kMaxDescription || !is_plain_text(d.text))
                    detail::invalid_table_entry();
        }
    }
};

// A heading as printed, newlines included. A section heading opens a report
// section; a group heading divides one (the two temperature sensors).
enum class HeadingLevel : std::uint8_t { Section, Group };

// The key names the section (or group) for programs, as a setting's key does.
struct Heading {
    std::string_view text;
    std::string_view key;
    HeadingLevel level = HeadingLevel::Section;

    // The heading's words without the newlines that frame them.
    constexpr std::string_view title() const noexcept {
        std::string_view t = text;
        while (!t.empty() && t.front() == '\n') t.remove_prefix(1);
        while (!t.empty() && t.back() == '\n') t.remove_suffix(1);
        return t;
    }

    // The title without the colon that ends a group heading ("Sensor 1").
    constexpr std::string_view name() const noexcept {
        std::string_view t = title();
        if (!t.empty() && t.back() == ':') t.remove_suffix(1);
        return t;
    }
};

// One defined entry of the SMART attribute table.
struct SmartAttribute {
    std::uint8_t index;
    std::uint8_t attribute;
    std::uint8_t internal_id;
    std::uint8_t threshold;
    std::uint8_t flag;
};

}  // namespace velkan
