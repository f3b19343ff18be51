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

// A setting's label is the text the report prints, kept letter for letter;
// its key is the stable name programs and scripts use for it: lowercase words
// joined by underscores, unique across the report.
struct Setting {
    std::string_view label;
    std::string_view key;
    Field field;
    Kind kind;
    Descriptions descriptions;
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

constexpr Setting numeric(std::string_view label, std::string_view key, Field field) {
    if (!is_key(key)) detail::invalid_table_entry();
    return Setting{label, key, field, Kind::Numeric, {}};
}
constexpr Setting enumerated(std::string_view label, std::string_view key, Field field,
                             Descriptions descriptions) {
    if (!is_key(key)) detail::invalid_table_entry();
    return Setting{label, key, field, Kind::Enumerated, descriptions};
}

// The description of a value, or nullptr when the value has none.
constexpr const Description* describe(Descriptions descriptions, std::uint32_t value) noexcept {
    for (const Description& d : descriptions)
        if (d.value == value) return &d;
    return nullptr;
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
