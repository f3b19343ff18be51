#pragma once

// The comparison of two images' reports: which settings and SMART entries
// differ, and whether as much of each file was loaded.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "writers/recorded_report.h"

namespace velkan {

// One side of a comparison: an image's report and how many bytes of its file
// were loaded into the image (0 to 3584).
struct ComparedImage {
    const RecordedReport& report;
    std::size_t bytes_read;
};

// A setting whose value differs between the images, or that only one of
// them has (the power-management layouts have different settings).
struct SettingDifference {
    const RecordedSetting* a;  // nullptr: only in B
    const RecordedSetting* b;  // nullptr: only in A

    // Where the setting is (section, group, label): the same on both sides.
    const RecordedSetting& place() const noexcept { return a != nullptr ? *a : *b; }
};

// A SMART entry, by index, that differs; an empty side is an entry that is
// not defined in that image.
struct SmartDifference {
    unsigned index;
    std::optional<SmartAttribute> a;
    std::optional<SmartAttribute> b;
};

struct Comparison {
    std::size_t bytes_read_a = 0;
    std::size_t bytes_read_b = 0;
    std::vector<SettingDifference> settings;  // in report order
    std::vector<SmartDifference> smart;       // in index order

    bool bytes_read_differ() const noexcept { return bytes_read_a != bytes_read_b; }
    // Whether the images differ in anything that counts: bytes that no
    // setting reads do not, unless the files' lengths make the loads differ.
    bool any() const noexcept { return bytes_read_differ() || !settings.empty() || !smart.empty(); }
};

// Settings are matched by key. The differences come in
// report order; a setting only B has (another power-management layout)
// follows the last setting of its section that both have, or else comes just
// before the next setting both have.
Comparison compare(ComparedImage a, ComparedImage b);

// The comparison as velkan-diff prints it; empty when nothing differs, else
//   --- PATH_A
//   +++ PATH_B
//   [Image] bytes read: 3584 -> 2048          (when they differ)
//   [Section / Group] Label: A -> B           (value and description)
//   [Section] Label: only in A: A
//   [SMART] 07: 0xf1 0x0c 0 0x32 -> empty
std::string comparison_text(const Comparison& c, std::string_view path_a, std::string_view path_b);

// The same lines without the two that name the files, for a program that
// says otherwise which images A and B are (velkan-set: before and after).
std::string comparison_lines(const Comparison& c);

// The comparison as one JSON document ending in a newline, also when nothing
// differs. The shape is described in velkan-diff(1).
std::string comparison_json(const Comparison& c, std::string_view path_a, std::string_view path_b);

// Pieces of both forms, shared with velkan-diff's comparisons of more images.

// "[Section / Group] Label", or "[Section] Label" outside a group.
void append_place(std::string& out, std::string_view section, std::string_view group,
                  const Setting& setting);
// The number in decimal.
void append_number(std::string& out, std::int64_t value);
// The value as the report shows it, with its description in parentheses.
void append_value(std::string& out, std::int32_t value, const Description* description);
// "0xf1 0x0c 0 0x32": attribute, internal id, threshold and flag; "empty"
// for an entry that is not defined.
void append_entry(std::string& out, const std::optional<SmartAttribute>& entry);

// "section", "section_key", "group", "label" and "key" as members of an
// object, without its braces.
void append_place_json(std::string& out, std::string_view section, std::string_view section_key,
                       std::string_view group, const Setting& setting);
// {"attribute": N, "internal_id": N, "threshold": N, "flag": N}, or null.
void append_entry_json(std::string& out, const std::optional<SmartAttribute>& entry);
// {"file": PATH, "bytes_read": N}
void append_file_json(std::string& out, std::string_view path, std::size_t bytes_read);
// The members "differences" and "smart" of a comparison's document, for
// members indented by `indent`: a comma, a newline and the indent separate
// them.
void append_differences_json(std::string& out, const Comparison& c, std::string_view indent);

}  // namespace velkan
