#include "diff/reference.h"

#include "writers/file_name.h"
#include "writers/json_names.h"
#include "writers/json_text.h"
#include "writers/output_buffer.h"

namespace velkan {

ReferenceComparison::ReferenceComparison(std::string_view reference_path,
                                         const CduImage& reference,
                                         std::size_t reference_bytes_read, UnreadBytes unread)
    : reference_path_(reference_path),
      reference_image_(reference),
      unread_(unread),
      reference_bytes_read_(reference_bytes_read) {
    reference_header_ = "--- ";
    append_shown_name(reference_header_, reference_path_);
    reference_header_.push_back('\n');
    // Only the JSON form of add reads this recorded report; the text form works from settings_ and
    // smart_keys_, filled below.
    write_report(reference, reference_);
    const std::span<const CatalogueEntry> entries = catalogue();
    // One element per catalogue entry, including those the reference's layout lacks: these keep
    // printed false, and an index into the catalogue is also valid here.
    settings_.resize(entries.size());
    const unsigned layout = image_layout(reference);
    for (std::size_t at = 0; at < entries.size(); ++at) {
        const CatalogueEntry& e = entries[at];
        if (!e.in_layout(layout)) continue;
        ReferenceSetting& s = settings_[at];
        s.printed = true;
        s.raw = read_field(reference, e.setting->field);
        // The view may point into a buffer that the next call to text() overwrites, so both
        // strings copy it at once.
        const std::string_view value = value_texts_.text(at, s.raw);
        s.changed_from.append(place_text(e)).append(": ").append(value).append(" -> ");
        s.only_here.append(place_text(e)).append(": only in A: ").append(value).push_back('\n');
    }
    for (unsigned i = 0; i < kSmartEntries; ++i) {
        // An entry that is not defined stays empty and gets the key 0, so defined and undefined
        // entries are told apart by comparing keys alone.
        std::optional<SmartAttribute> entry;
        if (smart_entry_defined(reference, i)) entry = smart_entry(reference, i);
        smart_keys_[i] = smart_key(entry);
        append_smart_place(smart_from_[i], i);
        smart_from_[i].append(": ");
        append_entry(smart_from_[i], entry);
        smart_from_[i].append(" -> ");
    }
}

// {"format_version": 2,
//  "reference": {"file": "a.bin", "bytes_read": 3584},
//  "images": [
//   {"file": "b.bin", "bytes_read": 3584, "differences": [...], "smart": [...]},
//   ...
//  ]}
void ReferenceComparison::begin(JsonWriter& out) const {
    namespace names = json_names;
    out.begin_object();
    out.key(names::kFormatVersion);
    out.number(kComparisonFormatVersion);
    out.key(names::kReference);
    out.begin_object();
    write_file_json(out, reference_path_, reference_bytes_read_);
    out.end_object();
    out.key(names::kImages);
    out.begin_array();
}

bool ReferenceComparison::add(std::string_view path, const CduImage& image,
                              std::size_t bytes_read, JsonWriter& out) {
    // The report is a member used again for each image, so what the previous one recorded has to
    // go first.
    report_.clear();
    write_report(image, report_);
    compare({reference_, reference_bytes_read_, &reference_image_}, {report_, bytes_read, &image},
            comparison_, unread_);
    out.begin_object();
    write_file_json(out, path, bytes_read);
    write_differences_json(out, comparison_);
    out.end_object();
    const bool differs = comparison_.any();
    any_ |= differs;
    return differs;
}

void ReferenceComparison::end(JsonWriter& out) const {
    out.end_array();
    out.end_object();
    out.end_document();
}

// What comparison_text writes for the reference and the image, in its
// order: the header (written first and taken back when nothing differs), the
// bytes read, the settings in the catalogue's order, the SMART entries, the
// reserved bits and, when compared, the unread bytes. It is made straight
// from the image's fields through the catalogue, against the reference's
// side made once: a setting whose raw bits equal the reference's costs one
// comparison, and only what differs is described.
bool ReferenceComparison::add(std::string_view path, const CduImage& image,
                              std::size_t bytes_read, std::string& out) {
    const std::size_t start = out.size();
    out.append(reference_header_).append("+++ ");
    append_shown_name(out, path);
    out.push_back('\n');
    bool differs = bytes_read != reference_bytes_read_;
    if (differs) {
        out.append("[Image] bytes read: ");
        append_json_number(out, static_cast<std::int64_t>(reference_bytes_read_));
        out.append(" -> ");
        append_json_number(out, static_cast<std::int64_t>(bytes_read));
        out.push_back('\n');
    }
    const std::span<const CatalogueEntry> entries = catalogue();
    const unsigned layout = image_layout(image);
    {
        // Put through a buffer over the string, as in a comparison's text.
        OutputBuffer text(out);
        for (std::size_t at = 0; at < entries.size(); ++at) {
            const CatalogueEntry& e = entries[at];
            const ReferenceSetting& r = settings_[at];
            if (!e.in_layout(layout)) {
                if (!r.printed) continue;
                differs = true;
                text.put(r.only_here);
                continue;
            }
            const std::uint32_t raw = read_field(image, e.setting->field);
            if (r.printed && r.raw == raw) continue;
            differs = true;
            const std::string_view from = r.printed ? std::string_view(r.changed_from) : place_text(e);
            const std::string_view value = value_texts_.text(at, raw);
            text.put(from);
            if (!r.printed) text.put(": only in B: ");
            text.put(value);
            text.put('\n');
        }
    }
    for (unsigned i = 0; i < kSmartEntries; ++i) {
        std::optional<SmartAttribute> entry;
        if (smart_entry_defined(image, i)) entry = smart_entry(image, i);
        if (smart_key(entry) == smart_keys_[i]) continue;
        differs = true;
        out.append(smart_from_[i]);
        append_entry(out, entry);
        out.push_back('\n');
    }
    compare_reserved(reference_image_, image, comparison_.reserved);
    for (const ReservedDifference& d : comparison_.reserved)
        append_reserved_line(out, d.offset, d.a, d.b);
    differs |= !comparison_.reserved.empty();
    if (unread_ == UnreadBytes::Compared) {
        compare_unread(reference_image_, image, comparison_.unread);
        for (const ByteRange& r : comparison_.unread) append_unread_line(out, r.first, r.last);
        differs |= !comparison_.unread.empty();
    }
    if (!differs) out.resize(start);
    any_ |= differs;
    return differs;
}

}  // namespace velkan
