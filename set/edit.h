#pragma once

// An edit of an image, as velkan-set makes one and any program that writes
// images must: the settings of a velkan-json document and assignments
// (KEY=VALUE) applied to an image's bytes, under the rule that an edit never
// makes an image worse unless forced. Worse is what velkan-check reports:
// the result may have no finding (check/check.h) that the image did not
// have. So a field given the bits it holds is never refused for their value,
// while a value without a description, or a layout change that leaves
// undefined values or reserved bits, is refused with each finding it makes;
// force writes it all the same and the findings are still told.
//
// Messages say what is wrong without the program's name.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "check/check.h"

namespace velkan {

struct EditRequest {
    std::span<const std::uint8_t> image;  // a file's bytes, of any length, or zeros for a new image
    // The image as messages name it ("image.bin", "standard input").
    std::string_view image_name;
    // The path the image was named by, as velkan-json's "file" gives it
    // ("-" for standard input); empty for a new image, which has none.
    std::string_view image_path;
    // The text of a velkan-json document to take settings from, if any, and
    // its name for messages.
    std::optional<std::string_view> document;
    std::string_view document_name;
    // The text of a settings file (set/settings_file.h) to take settings,
    // SMART entries and unread bytes from, if any, and its name for messages.
    std::optional<std::string_view> settings_file = std::nullopt;
    std::string_view settings_file_name = {};
    // "KEY=VALUE", applied after the document's or the file's settings and
    // overriding them; also length= and unread_ lines (set/settings_file.h).
    std::span<const std::string_view> assignments;
    bool force = false;
    // A setting the image's layout does not have: refused with the layout it
    // needs, refused naming the layouts that have it (for a list of images),
    // or left out (Edit::left_out says so).
    enum class Absent : std::uint8_t { Refused, RefusedInList, LeftOut } absent = Absent::Refused;
};

// A finding that the result has and the image did not.
struct NewFinding {
    Finding finding;  // its image is the request's image_name
    // The assignment that makes it, and what it is: for the setting it names
    // "led_blink_rate=3: 3 is not a value led_blink_rate defines: 0 (250ms),
    // 1 (500ms)", for one a layout change leaves "power_management_version=B01:
    // [power_management] sleep_state_power_mode: value 10 is not defined
    // (Sleep State Power Mode)".
    std::string message;
};

struct Edit {
    std::vector<std::uint8_t> image;  // the result; the image as it was when refused
    // Said whatever comes of the edit, which goes on: a document made of
    // another image ("doc.json: the document is of a.bin, 2048 bytes read;
    // the image is b.bin, 3584 bytes read").
    std::vector<std::string> notes;
    // Found whenever the assignments can be applied: without force they
    // refuse the edit, with it they are written.
    std::vector<NewFinding> new_findings;
    // Each refusal; when there is any, nothing is to be written. New
    // findings end with "nothing written: 5 findings that the image did not
    // have (--force writes it anyway)".
    std::vector<std::string> errors;
    bool changed = false;  // the result's bytes differ from the image's
    // With Absent::LeftOut, what leave_out_absent (assign.h) said of each
    // assignment left out.
    std::vector<std::string> left_out;
};

// The edit of the request's image. Refused, with a message each:
//   - an image neither 2048 nor 3584 bytes long, unless force (length_refusal);
//   - a document or an assignment that cannot be read or applied
//     (document_assignments, parse_assignment, apply_assignments), every
//     number being taken whether it has a description or not;
//   - unless force, a result with a finding that the image did not have. An
//     undefined value or layout is new unless the image had that setting at
//     that value; reserved bits are new where they set a bit that was not
//     set beside the settings of that byte before.
Edit edit_image(const EditRequest& request);

// "NAME: 5000 bytes, not the 2048 or 3584 of a CDU image; --force takes it
// anyway" for an image of another length without force, else empty.
std::string length_refusal(std::size_t length, std::string_view image_name, bool force);

// The settings and SMART entries that differ between two images of one
// length, as velkan-diff lists them, the image before being A.
std::string change_lines(std::span<const std::uint8_t> before, std::span<const std::uint8_t> after);

}  // namespace velkan
