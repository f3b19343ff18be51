#pragma once

// Writing settings into an image. An assignment names a setting by its key
// and gives its new value: "led_blink_rate=500ms", "max_lba_count_512=-1",
// "smart_07=0xf1,0x0c,0,0x32". Assignments are read against the catalogue,
// so every field, range and description comes from the section tables, and
// applied so that only the bits of the named fields change.
//
// Messages say what is wrong without the program's name; they start with the
// assignment as written (and where it came from, for a document).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/catalogue.h"

namespace velkan {

// What one assignment writes: the bits of one setting's field, or the four
// bytes of one SMART entry.
// Where assignments come from ("doc.json"), or nothing: one copy of the
// name, shared by every assignment read from there, so that a document of
// many settings under a long path holds its name once.
class SharedName {
public:
    SharedName() = default;
    explicit SharedName(std::string_view name)
        : name_(name.empty() ? nullptr : std::make_shared<const std::string>(name)) {}

    bool empty() const noexcept { return name_ == nullptr; }
    const std::string& str() const noexcept { return name_ != nullptr ? *name_ : kNone; }
    operator std::string_view() const noexcept { return str(); }

private:
    static inline const std::string kNone{};
    std::shared_ptr<const std::string> name_;
};

struct Assignment {
    std::string text;                       // as written, "led_blink_rate=500ms"
    SharedName where;                       // where it came from ("doc.json"), or empty
    const CatalogueEntry* entry = nullptr;  // the setting; nullptr for a SMART entry
    unsigned smart_index = 0;               // the SMART entry when entry is nullptr
    // The field's new bits; for a SMART entry its four bytes, the attribute
    // in the lowest byte and the flag in the highest.
    std::uint32_t raw = 0;
    // For a number that an enumerated setting gives no description (taken
    // with force), what to say of it: "3 is not a value led_blink_rate
    // defines: 0 (250ms), 1 (500ms)", with the descriptions it may have been
    // meant for unless it was written raw. Empty for a defined value.
    std::string undefined;

    // "where: text", or the text alone.
    std::string name() const;
};

// One byte an assignment writes: the bits it owns (mask) and their new values.
struct ByteBits {
    std::size_t offset;
    std::uint8_t mask;
    std::uint8_t bits;
};

// The bytes an assignment writes, in ascending order: one for a field within
// a byte, four for a 32-bit count or a SMART entry.
struct Footprint {
    ByteBits bytes[4];
    std::size_t count;

    std::span<const ByteBits> span() const noexcept { return {bytes, count}; }
};
Footprint footprint(const Assignment& assignment) noexcept;

struct AssignOptions {
    // Accept numbers that an enumerated setting gives no description; text
    // must still match one of its descriptions. Without an image to judge a
    // value by, a number without a description is refused; an edit
    // (edit.h) takes every number and judges the image it makes.
    bool force = false;
    // Where the assignment comes from, for its messages; empty for the
    // command line.
    std::string_view where;
    // The same name, shared, when the caller has it (many assignments from
    // one place): the assignment keeps it rather than a copy of where.
    SharedName shared_where{};
};

struct ParsedAssignment {
    bool ok = false;
    Assignment assignment;  // when ok
    std::string error;      // when not
};

// Reads "KEY=VALUE". KEY is a setting's key or smart_00 to smart_29 (smart_7
// also names entry 7). VALUE is, for a setting, a number - decimal or 0x hex,
// or for a 32-bit count also negative down to -2147483648, which writes the
// count's two's complement - that fits its field; "raw:" before the number
// changes nothing for a numeric setting. An enumerated setting also takes
// one of its descriptions, exactly as the report prints it or, when only one
// matches so, ignoring case and blanks ("500 MS" is 500ms), and takes a
// number without a description only with force. A setting whose values are
// quantities (takes_quantities, model/setting.h: "10 ms", "1.5 s", "+3")
// takes no bare number at all, which could mean the code or the quantity:
// "auto_ps1=1: Auto PS1 takes a value with its unit, such as 1 s or 750 ms;
// raw:1 sets the code". Otherwise a number in decimal that is
// also another value's description ("+3" is value 9's, so 3 could mean either)
// is refused as ambiguous; "raw:3" is always the number. A text or number
// that names no value is refused with the nearest descriptions. For a SMART
// entry VALUE is its four bytes (attribute, internal id, threshold, flag;
// each 0 to 255, separated by commas or blanks) or "empty", four zeros. A
// number for a setting becomes its assignment through assign_number.
ParsedAssignment parse_assignment(std::string_view text, const AssignOptions& options = {});

// A number for a setting's field: its magnitude and, for a 32-bit count
// written on the command line, a sign.
struct FieldNumber {
    bool negative = false;
    std::uint64_t magnitude = 0;
};

// How the number of an assignment was written, for its messages. On the
// command line it is part of a KEY=VALUE; a setting of a document gives its
// field's bits, and its assignment is named "KEY=N", N those bits in decimal.
struct WrittenNumber {
    std::string_view text;    // the assignment as written; empty for a document's setting
    std::string_view number;  // the number as written in it ("0x3" of "led_blink_rate=0x3")
    // Whether a refusal names the descriptions the number may have been
    // meant for: not for a document's bits, nor a number written raw:.
    bool suggest = false;
};

// The assignment of a number to a setting: where KEY=VALUE and the
// settings of a document meet. The number must fit the field ("out of
// range: bits 4-5 of byte 1542 hold 0 to 3"); for an enumerated setting, one
// that no description is is taken only with options.force (the assignment
// then says so in undefined) and otherwise refused. Messages start with
// options.where and the assignment's name.
ParsedAssignment assign_number(const CatalogueEntry& entry, FieldNumber number, const WrittenNumber& written,
                               const AssignOptions& options);

// What to say of a number given to a key that names no setting, written as
// text: "unknown key 'x' (did you mean ...?)", or for a SMART entry's key
// that the entry is four bytes, or that there is no such entry.
std::string no_setting_message(std::string_view key, std::string_view text);

// Every key an assignment can name, one per line in report order: the key,
// where the report shows the setting ("[Led Settings] LED Blink Rate", as
// velkan-diff names it) and, for a setting of one power-management layout
// only, the layout it needs; then smart_00 to smart_29.
std::string key_listing();

// The keys nearest to an unknown one, nearest first, at most three; empty
// when none is near. The key's words (between its underscores) count before
// its letters: "max_link_rate" is nearest to max_sata_link_rate, with which
// it shares three words, though led_blink_rate is fewer edits away.
std::vector<std::string_view> nearest_keys(std::string_view key);

// "unknown key 'led_blink_rat' (did you mean led_blink_rate?)", with the
// nearest keys when there are any.
std::string unknown_key_message(std::string_view key);

// The SMART entry a key names, smart_ and one or two digits, or none; an
// index of kSmartEntries or more names no entry there is.
std::optional<unsigned> smart_key_index(std::string_view key) noexcept;

// Drops each of the base assignments that writes any bit one of the
// overriding assignments writes, and appends the overriding ones.
std::vector<Assignment> override_assignments(std::vector<Assignment> base,
                                             std::vector<Assignment> overriding);

// Applies the assignments to the image, which holds a file's bytes (of any
// length). Refused, each with a message, and the image left as it was:
//   - two assignments that give a bit different values (the same value twice
//     is no conflict);
//   - a field that lies wholly or partly past the end of the image, unless
//     its bits there are 0: velkan reads zeros past the end already, so the
//     bytes the image has are written and the image keeps its length;
//   - a setting that the power-management layout of the result does not
//     have (absent_message, with the hint given). The layout is the one
//     power_management_version selects after the assignments, so that
//     setting it in the same list is taken into account.
// Returns the messages, at most kMostMessages of them and then one that
// counts the rest (set/messages.h); empty when the image was written.
enum class LayoutHint : bool { Suggested, None };
std::vector<std::string> apply_assignments(std::vector<std::uint8_t>& image,
                                           std::span<const Assignment> assignments,
                                           LayoutHint hint = LayoutHint::Suggested);

// What to say of an assignment to a setting that the layout of
// power_management_version value pm_value does not have: "auto_ps1=1: not
// in the power-management layout of power_management_version 2 (B01)",
// then with a suggested hint "; it needs power_management_version=1", else
// (for a list of images, where changing the layout is the last thing to
// suggest) which layouts have it: "; only layouts 0 and 1 have it".
std::string absent_message(const Assignment& assignment, std::uint32_t pm_value, LayoutHint hint);

// Takes out of the assignments each one to a setting that the layout of the
// result does not have (the image's, or the one the assignments give
// power_management_version), and returns for each what absent_message says
// of it, without a hint, ending "; left out" (at most kMostMessages, and
// then one that counts the rest).
std::vector<std::string> leave_out_absent(std::span<const std::uint8_t> image, std::vector<Assignment>& assignments);

}  // namespace velkan
