#pragma once

// The three-way merge of CDU images, as a merge driver of version control
// makes it: BASE, the image both sides started from, and OURS and THEIRS,
// each changed from it. The image is merged by the parts a person changes:
//   - each setting of the merged power-management layout, each SMART entry,
//     and each bit that no setting of that layout reads (and every bit past
//     the 3584 of an image). A part changed on one side only takes that
//     side's value; changed on both sides to the same value, that value; to
//     different values, it is a conflict (for a bit, both sides changing it
//     changed it the same way);
//   - a change of the layout (power_management_version) on one side and, on
//     the other side, which kept the old layout, a change of a setting that
//     only the old layout has is a conflict: the change would be lost;
//   - the merged image may have no finding (check/check.h) that neither side
//     has: a value no side gave a setting, or reserved bits that neither side
//     set (each side setting its own reserved bit of one byte is clean).
//     This is looked at once everything else merged cleanly.
// The three images must have one length.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/catalogue.h"
#include "writers/json_writer.h"

namespace velkan {

enum class ConflictKind : std::uint8_t {
    BothChanged,  // changed on both sides to different values
    OldLayout,    // a setting of the old layout changed on one side, the layout on the other
    NewFinding,   // the merged image has a finding that neither side has
};
// "both_changed", "old_layout", "new_finding".
std::string_view conflict_kind_name(ConflictKind kind) noexcept;

// What is merged as one: a setting, a SMART entry, or the unread bits of a byte.
enum class PartKind : std::uint8_t { Setting, Smart, Unread };
// "setting", "smart", "unread".
std::string_view part_kind_name(PartKind kind) noexcept;

struct MergePart {
    PartKind kind = PartKind::Setting;
    const CatalogueEntry* entry = nullptr;  // a setting
    unsigned smart_index = 0;               // a SMART entry
    std::size_t offset = 0;                 // the byte of unread bits; a setting's or an entry's first byte

    // The key velkan-set takes for it: "led_blink_rate", "smart_07", "unread_1542".
    std::string key() const;
};

// One image's value of a part.
struct PartValue {
    // A setting's field bits; a SMART entry's four bytes, the attribute in
    // the lowest byte; the unread bits of a byte.
    std::uint32_t raw = 0;
    // A setting's: whether the image's layout has it.
    bool in_layout = true;
    // As messages show it: "1 (500ms)" (with " [not in its layout]" for a
    // setting the image's layout does not have), "0xf1 0x0c 0 0x32" or
    // "empty", "0x0c".
    std::string text;
};

struct MergeConflict {
    ConflictKind kind;
    MergePart part;
    PartValue base, ours, theirs;
    PartValue merged;     // for a new finding
    std::string finding;  // a new finding as velkan-check says it: "value 10 is not defined (...)"
    // The conflict as one line, without the program's name:
    // "led_blink_rate: changed on both sides: base 1 (500ms), ours 0 (250ms), theirs 3".
    std::string message;
};

enum class MergeSource : std::uint8_t { Ours, Theirs, Both };
// "ours", "theirs", "both".
std::string_view merge_source_name(MergeSource source) noexcept;

// A part whose merged value is not the base's, and where it came from.
struct MergeChange {
    MergePart part;
    MergeSource from;
    PartValue base, merged;
};

struct Merge {
    std::vector<std::uint8_t> image;  // the merged image, of the images' length
    std::vector<MergeConflict> conflicts;
    std::vector<MergeChange> changes;  // in report order: settings, SMART entries, unread bytes
    bool clean() const noexcept { return conflicts.empty(); }
};

// Merges three images of one length (a file's bytes, of any length).
Merge merge_images(std::span<const std::uint8_t> base, std::span<const std::uint8_t> ours,
                   std::span<const std::uint8_t> theirs);

// The names of the three images and where the result went, for the document.
struct MergeNames {
    std::string_view base, ours, theirs;
    std::string_view output;  // the file written or to be written ("-": standard output)
    bool written = false;     // whether the merged image was written there
};

// The merge as one JSON document (format_version 1):
// {"format_version", "base", "ours", "theirs", "length", "clean", "output",
//  "written", "changes": [{"part", "key", "section_key", "offset", "from",
//  "base", "merged"}], "conflicts": [{"kind", "part", "key", "section_key",
//  "offset", "base", "ours", "theirs", "merged", "finding", "message"}]},
// each value {"raw", "value", "description", "in_layout", "text"}, with
// null where a member does not apply. schema/velkan-merge.schema.json
// describes it.
void write_merge_json(JsonWriter& out, const Merge& merge, const MergeNames& names);

}  // namespace velkan
