#pragma once

// The comparison of two images' reports: which settings and SMART entries
// differ, whether as much of each file was loaded, which reserved bits
// differ and, when asked, which bytes that no setting reads.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/catalogue.h"
#include "writers/json_writer.h"
#include "writers/recorded_report.h"

namespace velkan {

// One side of a comparison: an image's report, how many bytes of its file
// were loaded into the image (0 to 3584) and the image itself, which the
// reserved bits and the unread bytes are compared in (without both images
// they are not compared).
struct ComparedImage {
    const RecordedReport& report;
    std::size_t bytes_read;
    const CduImage* image = nullptr;
};

// Whether the bytes that no setting of either image's layout reads are
// compared too.
enum class UnreadBytes : bool { Ignored, Compared };

// A byte where the images' reserved bits differ: the bits outside every
// setting of the image's own layout in a byte its settings read in part, as
// velkan-check finds them (check.h), 0 where that layout reads the byte
// whole or not at all.
struct ReservedDifference {
    std::uint16_t offset;
    std::uint8_t a;
    std::uint8_t b;
};

// A run of bytes, first to last, that differ between the images and that no
// setting of either image's layout reads.
struct ByteRange {
    std::uint16_t first;
    std::uint16_t last;
};

// A setting whose value differs between the images, or that only one of
// them has (the power-management layouts have different settings).
struct SettingDifference {
    const RecordedSetting* a;     // nullptr: only in B
    const RecordedSetting* b;     // nullptr: only in A
    const CatalogueEntry* entry;  // the setting in the catalogue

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
    std::vector<ReservedDifference> reserved; // by offset
    std::vector<ByteRange> unread;            // by offset, when the unread bytes are compared
    bool unread_compared = false;

    bool bytes_read_differ() const noexcept { return bytes_read_a != bytes_read_b; }
    // Whether the images differ in anything that counts: bytes that no
    // setting reads do not, unless they are compared or the files' lengths
    // make the loads differ.
    bool any() const noexcept {
        return bytes_read_differ() || !settings.empty() || !smart.empty() || !reserved.empty() ||
               !unread.empty();
    }
};

// The reserved bits that differ between the images, each image's taken in
// its own power-management layout, by offset, into out (cleared first).
void compare_reserved(const CduImage& a, const CduImage& b, std::vector<ReservedDifference>& out);
// The runs of bytes that differ and that no setting of either image's layout
// reads, by offset, into out (cleared first).
void compare_unread(const CduImage& a, const CduImage& b, std::vector<ByteRange>& out);

// Calls visit(entry, in_a, in_b) for each setting that differs between the
// reports, in the catalogue's order: in_a and in_b are the setting as each
// report has it, or nullptr when it has not. Both reports print their
// settings in the catalogue's order, each leaving out the other layouts':
// walked along the catalogue side by side, a setting both print is met on
// both sides at once.
template <typename Visit>
void for_each_setting_difference(const RecordedReport& a, const RecordedReport& b, Visit&& visit) {
    const std::vector<RecordedSetting>& x = a.settings;
    const std::vector<RecordedSetting>& y = b.settings;
    std::size_t i = 0, j = 0;
    for (const CatalogueEntry& e : catalogue()) {
        const RecordedSetting* in_a = i < x.size() && x[i].setting == e.setting ? &x[i++] : nullptr;
        const RecordedSetting* in_b = j < y.size() && y[j].setting == e.setting ? &y[j++] : nullptr;
        if (in_a != nullptr && in_b != nullptr && in_a->value == in_b->value) continue;
        if (in_a != nullptr || in_b != nullptr) visit(e, in_a, in_b);
    }
    if (i < x.size()) not_in_catalogue_order(*x[i].setting);
    if (j < y.size()) not_in_catalogue_order(*y[j].setting);
}

// The differences come in the catalogue's report order (catalogue.h),
// whichever image is A: a setting only one layout prints stands where that
// layout's report prints it. Both reports are as write_report writes them.
// The reserved bits, and the unread bytes when asked, are compared when both
// sides carry their image.
Comparison compare(ComparedImage a, ComparedImage b, UnreadBytes unread = UnreadBytes::Ignored);
// The same into c, whose memory is kept: comparing image after image into
// one Comparison allocates nothing once it has grown.
void compare(ComparedImage a, ComparedImage b, Comparison& c,
             UnreadBytes unread = UnreadBytes::Ignored);

// Two images compared whole, as velkan-diff, velkan-set and the page
// compare them: each image's report, written here, which the comparison's
// settings point into, and the comparison itself, reserved bits included.
// Each image comes with how many bytes of its file were loaded into it. The
// images are read only while it is made; it stays where it is made.
class ImageComparison {
public:
    ImageComparison(const CduImage& a, std::size_t bytes_read_a, const CduImage& b, std::size_t bytes_read_b,
                    UnreadBytes unread = UnreadBytes::Ignored);
    ImageComparison(const ImageComparison&) = delete;
    ImageComparison& operator=(const ImageComparison&) = delete;

    const Comparison& comparison() const noexcept { return comparison_; }

private:
    RecordedReport reports_[2];
    Comparison comparison_;
};

// The comparison as velkan-diff prints it; empty when nothing differs, else
//   --- PATH_A
//   +++ PATH_B
//   [Image] bytes read: 3584 -> 2048          (when they differ)
//   [Section / Group] Label: A -> B           (value and description)
//   [Section] Label: only in A: A
//   [SMART] 07: 0xf1 0x0c 0 0x32 -> empty
//   [Reserved] byte 1542: 0x0c -> 0x00
//   [Unread] bytes 1916-1919 differ           (when compared; one byte: "byte N differs")
// The paths are shown as file names are (writers/file_name.h).
std::string comparison_text(const Comparison& c, std::string_view path_a, std::string_view path_b);
void append_comparison_text(std::string& out, const Comparison& c, std::string_view path_a,
                            std::string_view path_b);

// The same lines without the two that name the files, for a program that
// says otherwise which images A and B are (velkan-set: before and after).
std::string comparison_lines(const Comparison& c);

// The comparison as one JSON document, also when nothing differs: the
// shape is described in velkan-diff(1). The string form is laid out
// indented and ends in a newline.
void write_comparison_json(JsonWriter& out, const Comparison& c, std::string_view path_a,
                           std::string_view path_b);
std::string comparison_json(const Comparison& c, std::string_view path_a, std::string_view path_b);

// The members "differences", "smart", "reserved" and, when the unread bytes
// were compared, "unread" of the current object.
void write_differences_json(JsonWriter& out, const Comparison& c);
// The members "a" and "b", each image's file and bytes read, and then the
// differences (write_differences_json), of the current object.
void write_compared_json(JsonWriter& out, const Comparison& c, std::string_view path_a, std::string_view path_b);

}  // namespace velkan
