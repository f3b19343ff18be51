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

// Whether the image had the finding: the same undefined value or layout of
// the same setting, the same length, reserved bits of the same byte of
// which the finding's are some or all, or the same relation broken
// (whatever the values that break it).
bool had(const std::vector<Finding>& before, const Finding& f) {
    return std::any_of(before.begin(), before.end(), [&](const Finding& b) {
        if (b.kind != f.kind) return false;
        if (f.kind == FindingKind::ReservedBits) return b.offset == f.offset && (f.value & ~b.value) == 0;
        if (f.kind == FindingKind::Relation) return b.relation == f.relation;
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

// The bits a finding reads: its setting's field, or each of a relation's
// settings, or the reserved bits of its byte; none for the length.
std::vector<ByteBits> bits_read(const Finding& f) {
    std::vector<ByteBits> out;
    const auto field_of = [&](const CatalogueEntry* e) {
        if (e == nullptr) return;
        const Field field = e->setting->field;
        for (unsigned i = 0; i < field.byte_count(); ++i) out.push_back({std::size_t{field.offset} + i, field.mask(), 0});
    };
    switch (f.kind) {
        case FindingKind::Length: break;
        case FindingKind::ReservedBits:
            out.push_back({*f.offset, static_cast<std::uint8_t>(f.value), 0});
            break;
        case FindingKind::Relation:
            field_of(f.entry);
            field_of(f.other);
            if (!f.relation->unless.empty()) field_of(find_setting(f.relation->unless));
            break;
        default: field_of(f.entry);
    }
    return out;
}

// Whether the assignment changes any of the bits: writes one of them with
// another value than the image held.
bool changes(const Assignment& a, std::span<const std::uint8_t> image, std::span<const ByteBits> bits) {
    const Footprint written = footprint(a);  // kept while its span is read
    for (const ByteBits& w : written.span())
        for (const ByteBits& r : bits) {
            const auto both = static_cast<std::uint8_t>(w.mask & r.mask);
            if (w.offset != r.offset || both == 0) continue;
            const std::uint8_t held = w.offset < image.size() ? image[w.offset] : 0;
            if (((held ^ w.bits) & both) != 0) return true;
        }
    return false;
}

// What to say of a new finding: "ASSIGNMENT: finding", naming every
// assignment that changes a bit the finding reads (a document's as the
// document and the key it came from), or else the unread line that writes
// its reserved bits, or else the change of layout that makes settings read
// other bits. A setting's own assignment of a number it does not define
// says so in its own words. An assignment that changes nothing is never
// named.
std::string new_finding_message(const Finding& f, std::span<const Assignment> assignments,
                                std::span<const std::uint8_t> image, bool layout_changed, const ImageLine* unread) {
    const std::vector<ByteBits> bits = bits_read(f);
    std::vector<const Assignment*> causes;
    for (const Assignment& a : assignments)
        if (changes(a, image, bits)) causes.push_back(&a);
    if (causes.size() == 1 && causes.front()->entry == f.entry && !causes.front()->undefined.empty() &&
        (f.kind == FindingKind::UndefinedValue || f.kind == FindingKind::Layout))
        return causes.front()->name() + ": " + causes.front()->undefined;
    std::string names;
    for (const Assignment* a : causes) names.append(names.empty() ? "" : ", ").append(a->name());
    if (names.empty() && unread != nullptr) names = unread->name();
    if (names.empty() && layout_changed)
        for (const Assignment& a : assignments)
            if (a.entry == &layout_setting()) names = a.name();
    return names.empty() ? finding_text(f) : names + ": " + finding_text(f);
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
    std::vector<ImageLine> file_lines, given_lines;
    if (request.document) {
        DocumentAssignments d =
            document_assignments(*request.document, {.force = true, .where = request.document_name});
        if (std::string note = document_note(d, request); !note.empty())
            edit.notes.push_back(std::string(request.document_name) + ": " + note);
        edit.errors = std::move(d.errors);
        from_document = std::move(d.assignments);
        file_lines = std::move(d.image_lines);  // a compact document's reserved bits
    }
    if (request.settings_file) {
        SettingsFile f = read_settings_file(*request.settings_file, request.settings_file_name);
        std::move(f.errors.begin(), f.errors.end(), std::back_inserter(edit.errors));
        std::move(f.assignments.begin(), f.assignments.end(), std::back_inserter(from_document));
        std::move(f.image_lines.begin(), f.image_lines.end(), std::back_inserter(file_lines));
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

    // A finding of the result that reads only bytes the edit left as they
    // were, in the same layout, is one the image had: what it reads is the
    // same. So only the findings that read a changed byte are sought, in
    // the result and then, where it has any, in the image; after a change of
    // layout every finding of both.
    const CduImage old_image = loaded_image(request.image), new_image = loaded_image(result);
    const bool layout_changed = image_layout(old_image) != image_layout(new_image);
    const std::size_t bytes_read = bytes_read_of(result);
    std::vector<Finding> after, before;
    if (layout_changed) after = check_image(request.image_name, new_image, bytes_read, result.size());
    else check_image_where_changed(request.image_name, new_image, old_image, bytes_read, after);
    if (!after.empty()) {
        if (layout_changed) before = check_image(request.image_name, old_image, bytes_read, request.image.size());
        else check_image_where_changed(request.image_name, old_image, new_image, bytes_read, before);
    }
    for (const Finding& f : after) {
        if (had(before, f)) continue;
        const ImageLine* unread = f.kind == FindingKind::ReservedBits
                                      ? unread_line_writing(file_lines, given_lines, *f.offset)
                                      : nullptr;
        edit.new_findings.push_back({f, new_finding_message(f, assignments, request.image, layout_changed, unread)});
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
