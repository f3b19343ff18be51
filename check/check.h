#pragma once

// Checks a loaded CDU image for what the drive would not accept or not
// expect: values a setting does not define, numbers outside the range a
// setting's label states, a power-management layout the drive does not
// have, a file of the wrong length, bits set beside the settings in a byte
// that settings read (reserved_bits, catalogue.h), and two settings whose
// labels state an order their values break (kRelations). Everything is
// taken from the setting catalogue and the table of relations by key.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/cdu_image.h"
#include "model/catalogue.h"
#include "model/load.h"
#include "writers/json_writer.h"

namespace velkan {

// The image file lengths the drive knows.
inline constexpr std::uint64_t kShortImageLength = kChunk1Size;  // 2048
inline constexpr std::uint64_t kFullImageLength = kImageSize;    // 3584

enum class FindingKind : std::uint8_t {
    Length,          // the file is neither 2048 nor 3584 bytes long
    Layout,          // the power-management layout is not 0, 1 or 2
    UndefinedValue,  // an enumerated setting's value has no description
    ReservedBits,    // bits set in a byte that settings read, outside every setting
    OutOfRange,      // a numeric setting's value is outside the range its label states
    Relation,        // a setting's value is above another's that its label says it is at most
};

// "length", "layout", "undefined_value", "reserved_bits", "out_of_range",
// "relation".
std::string_view kind_name(FindingKind kind) noexcept;

// Every kind, in the order of the enumeration, for tables of kinds.
inline constexpr FindingKind kFindingKinds[] = {FindingKind::Length,       FindingKind::Layout,
                                                FindingKind::UndefinedValue, FindingKind::ReservedBits,
                                                FindingKind::OutOfRange,   FindingKind::Relation};

// An order two settings' labels state: the value of the setting `lower` is
// at most that of `upper` ("Level 1 Entry Point" at most "Level 2 Entry
// Point", the average power level at most the maximum), except while the
// setting `unless` (if any) holds unless_value, which switches the two off
// (a sensor whose Device ID is 255, Disabled). Settings by key.
struct Relation {
    std::string_view lower;
    std::string_view upper;
    std::string_view unless = {};
    std::uint32_t unless_value = 0;
};

// The relations velkan-check checks, lower settings in report order.
inline constexpr Relation kRelations[] = {
    {"sensor_1_mt1_entry_point", "sensor_1_mt2_entry_point", "sensor_1_device_id", 255},
    {"sensor_1_lt1_threshold", "sensor_1_mtr1_return_point", "sensor_1_device_id", 255},
    {"sensor_1_mtr1_return_point", "sensor_1_mt1_entry_point", "sensor_1_device_id", 255},
    {"sensor_2_mt1_entry_point", "sensor_2_mt2_entry_point", "sensor_2_device_id", 255},
    {"sensor_2_lt1_threshold", "sensor_2_mtr1_return_point", "sensor_2_device_id", 255},
    {"sensor_2_mtr1_return_point", "sensor_2_mt1_entry_point", "sensor_2_device_id", 255},
    {"average_power_level", "maximum_power_level"},
};

struct Finding {
    std::string_view image;          // the path the image was named by
    FindingKind kind;
    std::string_view section_key;    // empty for the length
    std::string_view section_title;  // empty for the length
    const CatalogueEntry* entry;     // the setting, or nullptr (length, reserved bits)
    std::optional<std::uint16_t> offset;  // the byte, or a setting's first; none for the length
    std::uint64_t value;             // the setting's value, the reserved bits set, or the length
                                     // (kLengthPastImage: a stream longer than the image)
    // For a relation: the relation, the setting the value is above and its
    // value; the finding's own setting is the relation's lower one.
    const Relation* relation = nullptr;
    const CatalogueEntry* other = nullptr;
    std::uint64_t other_value = 0;
};

// The image as loaded: the first bytes_read bytes came from the file (the
// rest is 0) and the whole file is file_length bytes long (kLengthPastImage:
// a stream that goes on past the image). Only what the file supplied is
// looked at. Findings come in report order: the length first, then section
// by section the settings in the order the report prints them (a relation
// right after its lower setting's own finding), then the section's
// reserved bits by offset. A relation is checked when the layout prints
// both settings and the file supplied them and its unless setting. A byte that
// settings of two sections read belongs to the first of them. The layout
// setting gets a layout finding in place of an undefined-value finding.
// The findings replace what `findings` held; its memory is kept, so that
// checking image after image into the same list allocates nothing more.
void check_image(std::string_view image_path, const CduImage& image, std::size_t bytes_read,
                 std::uint64_t file_length, std::vector<Finding>& findings);
std::vector<Finding> check_image(std::string_view image_path, const CduImage& image,
                                 std::size_t bytes_read, std::uint64_t file_length);

// Of those findings, only the ones that read a byte in which image and
// other differ (a setting's field, any of a relation's settings, the
// reserved bits' byte), in the same order; not the length, which reads no
// byte. For two images of one layout and length this is what can differ
// between their findings: a finding that reads only bytes they share, each
// of them has.
void check_image_where_changed(std::string_view image_path, const CduImage& image, const CduImage& other,
                               std::size_t bytes_read, std::vector<Finding>& findings);

// What the finding says, without the image and place:
//   "length 1700 is neither 2048 nor 3584 bytes"
//   "longer than 3584 bytes (a stream, not read to its end)"
//   "layout 5 is not 0, 1 or 2"
//   "value 3 is not defined (LED Blink Rate)"
//   "value 150 is out of range 0-100 (Average Power Level 0-100)"
//   "reserved bits 0x0c set in byte 1542"
//   "value 200 is above sensor_1_mt2_entry_point, 10 (Sensor 1 / Max
//    Temperature Threshold Level 1 Entry Point (MT1) is at most Max
//    Temperature Threshold Level 2 Entry Point (MT2))"
void append_finding_message(std::string& out, const Finding& finding);
std::string finding_message(const Finding& finding);

// The finding as one line of text, with its image, section and setting:
//   "IMAGE: [led] led_blink_rate: value 3 is not defined (LED Blink Rate)\n"
//   "IMAGE: [led] reserved bits 0x0c set in byte 1542\n"
//   "IMAGE: length 1700 is neither 2048 nor 3584 bytes\n"
// The image is named as file names are shown (writers/file_name.h), so
// that no name can reach the terminal raw or forge a line.
void append_finding_line(std::string& out, const Finding& finding);
// The same with the image's name as already shown, made once for all the
// findings of an image.
void append_finding_line(std::string& out, const Finding& finding, std::string_view shown_image);

// One image as checked, for the JSON document.
struct CheckedImage {
    std::string_view file;
    std::size_t bytes_read;
    std::uint64_t length;
    std::span<const Finding> findings;
};

// The findings of every image as one JSON document (its version is
// kComparisonFormatVersion, json_names.h):
// {"format_version": 2, "images": [{"file", "bytes_read", "length",
//  "findings": [{"kind", "section_key", "section_title", "key", "label",
//  "offset", "value", "message"}]}]}; a field that does not apply is null,
// and so is a length that is not known (kLengthPastImage).
// The string form is laid out indented and ends in a newline.
std::string check_json(std::span<const CheckedImage> images);

// The same document written image by image, as the images are checked:
// begin, then each image, then end.
void write_check_json_begin(JsonWriter& out);
void write_checked_image_json(JsonWriter& out, const CheckedImage& image);
void write_check_json_end(JsonWriter& out);

}  // namespace velkan
