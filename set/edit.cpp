#include "set/edit.h"

#include <algorithm>
#include <iterator>

#include "diff/compare.h"
#include "model/load.h"
#include "set/assign.h"
#include "set/document_assignments.h"
#include "set/settings_file.h"
#include "writers/file_name.h"
#include "writers/json_writer.h"

namespace velkan {

namespace {

std::size_t bytes_read_of(std::span<const std::uint8_t> bytes) noexcept { return std::min(bytes.size(), kImageSize); }

std::vector<Finding> findings_of(std::string_view name, std::span<const std::uint8_t> bytes) {
    return check_image(name, loaded_image(bytes), bytes_read_of(bytes), bytes.size());
}

// Whether the image had the finding: the same undefined value or layout of
// the same setting, the same length, or reserved bits of the same byte of
// which the finding's are some or all.
bool had(const std::vector<Finding>& before, const Finding& f) {
    return std::any_of(before.begin(), before.end(), [&](const Finding& b) {
        if (b.kind != f.kind) return false;
        if (f.kind == FindingKind::ReservedBits) return b.offset == f.offset && (f.value & ~b.value) == 0;
        return b.entry == f.entry && b.value == f.value;
    });
}

// The finding as velkan-check's line names it, without the image:
// "[led] led_blink_rate: value 3 is not defined (LED Blink Rate)".
std::string finding_text(const Finding& f) {
    std::string out;
    if (!f.section_key.empty()) out.append("[").append(f.section_key).append("] ");
    if (f.entry != nullptr) out.append(f.entry->setting->key).append(": ");
    append_finding_message(out, f);
    return out;
}

// The last of the assignments that writes the setting, or nullptr. Two that
// write it differently have been refused already.
const Assignment* last_writing(std::span<const Assignment> assignments, const CatalogueEntry* entry) {
    const Assignment* found = nullptr;
    for (const Assignment& a : assignments)
        if (a.entry == entry) found = &a;
    return found;
}

// What to say of a new finding. Only a setting's own bits change, so a
// finding is new through the assignment of that setting, reserved bits
// through the unread line that writes them, and everything else through
// the change of layout that makes other settings read the bytes.
std::string new_finding_message(const Finding& f, std::span<const Assignment> assignments,
                                const ImageLine* unread) {
    const bool of_a_value = f.kind == FindingKind::UndefinedValue || f.kind == FindingKind::Layout ||
                            f.kind == FindingKind::OutOfRange;
    if (of_a_value)
        if (const Assignment* a = last_writing(assignments, f.entry))
            return a->name() + ": " + (a->undefined.empty() ? finding_text(f) : a->undefined);
    if (unread != nullptr) return unread->name() + ": " + finding_text(f);
    if (const Assignment* a = last_writing(assignments, &layout_setting())) return a->name() + ": " + finding_text(f);
    return finding_text(f);
}

std::string plural(std::size_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// The note on a document made of another image than this one, or empty.
std::string document_note(const DocumentAssignments& d, const EditRequest& request) {
    const std::size_t bytes_read = bytes_read_of(request.image);
    const bool new_image = request.image_path.empty();
    const bool other_file = d.file && !new_image && *d.file != json_string_value(request.image_path);
    const bool other_length = d.bytes_read && *d.bytes_read != bytes_read;
    if (!other_file && !other_length) return {};
    std::string note = "the document is of ";
    note.append(!d.file ? std::string("an image it does not name")
                        : *d.file == "-" ? std::string("standard input") : shown_name(*d.file));
    if (d.bytes_read) note.append(", ").append(std::to_string(*d.bytes_read)).append(" bytes read");
    note.append("; the image is ");
    if (new_image)
        note.append("new, ").append(std::to_string(request.image.size())).append(" bytes");
    else
        note.append(request.image_name).append(", ").append(std::to_string(bytes_read)).append(" bytes read");
    return note;
}

}  // namespace

std::string length_refusal(std::size_t length, std::string_view image_name, bool force) {
    if (force || length == kShortImageLength || length == kFullImageLength) return {};
    return std::string(image_name) + ": " + std::to_string(length) +
           " bytes, not the 2048 or 3584 of a CDU image; --force takes it anyway";
}

Edit edit_image(const EditRequest& request) {
    Edit edit;
    edit.image.assign(request.image.begin(), request.image.end());
    if (std::string refusal = length_refusal(request.image.size(), request.image_name, request.force);
        !refusal.empty()) {
        edit.errors.push_back(std::move(refusal));
        return edit;
    }

    // Every number is taken here: the findings of the result judge it.
    std::vector<Assignment> from_document;
    if (request.document) {
        DocumentAssignments d =
            document_assignments(*request.document, {.force = true, .where = request.document_name});
        if (std::string note = document_note(d, request); !note.empty())
            edit.notes.push_back(std::string(request.document_name) + ": " + note);
        edit.errors = std::move(d.errors);
        from_document = std::move(d.assignments);
    }
    std::vector<ImageLine> file_lines, given_lines;
    if (request.settings_file) {
        SettingsFile f = read_settings_file(*request.settings_file, request.settings_file_name);
        std::move(f.errors.begin(), f.errors.end(), std::back_inserter(edit.errors));
        std::move(f.assignments.begin(), f.assignments.end(), std::back_inserter(from_document));
        file_lines = std::move(f.image_lines);
    }
    std::vector<Assignment> given;
    for (const std::string_view text : request.assignments) {
        if (read_image_line(text, {}, given_lines, edit.errors)) continue;
        ParsedAssignment parsed = parse_assignment(text, {.force = true, .where = {}});
        if (parsed.ok) given.push_back(std::move(parsed.assignment));
        else edit.errors.push_back(std::move(parsed.error));
    }
    if (!edit.errors.empty()) return edit;

    std::vector<Assignment> assignments = override_assignments(std::move(from_document), std::move(given));
    if (request.absent == EditRequest::Absent::LeftOut) edit.left_out = leave_out_absent(edit.image, assignments);
    std::vector<std::uint8_t> result = edit.image;
    edit.errors = apply_assignments(result, assignments,
                                    request.absent == EditRequest::Absent::Refused ? LayoutHint::Suggested
                                                                                   : LayoutHint::None);
    if (edit.errors.empty()) edit.errors = apply_image_lines(result, file_lines, given_lines);
    if (!edit.errors.empty()) return edit;

    const std::vector<Finding> before = findings_of(request.image_name, request.image);
    for (const Finding& f : findings_of(request.image_name, result)) {
        if (had(before, f)) continue;
        const ImageLine* unread = f.kind == FindingKind::ReservedBits
                                      ? unread_line_writing(file_lines, given_lines, *f.offset)
                                      : nullptr;
        edit.new_findings.push_back({f, new_finding_message(f, assignments, unread)});
    }
    if (!edit.new_findings.empty() && !request.force) {
        edit.errors.push_back("nothing written: " +
                              plural(edit.new_findings.size(), "finding", "findings") +
                              " that the image did not have (--force writes it anyway)");
        return edit;
    }
    edit.changed = result != edit.image;
    edit.image = std::move(result);
    return edit;
}

std::string change_lines(std::span<const std::uint8_t> before, std::span<const std::uint8_t> after) {
    const std::size_t loaded = bytes_read_of(before);
    return comparison_lines(ImageComparison(loaded_image(before), loaded, loaded_image(after), loaded).comparison());
}

}  // namespace velkan
