#include "check/check.h"

#include "sections/catalogue.h"
#include "writers/file_name.h"
#include "writers/json_names.h"
#include "writers/json_text.h"
#include "writers/value_text.h"

namespace velkan {

namespace {

// A relation as the layout checks it: its settings, and the place in its
// section's settings of the lower one, after whose finding it comes.
struct RelationPlan {
    std::size_t after = 0;
    const Relation* relation = nullptr;
    const CatalogueEntry* lower = nullptr;
    const CatalogueEntry* upper = nullptr;
    const CatalogueEntry* unless = nullptr;  // or nullptr
};

// What the check of an image in one layout goes through, section by
// section in report order: the settings the layout prints and the bytes
// that may hold reserved bits (bytes settings read only in part), each in
// the first section that reads it, by offset, and the relations, by after.
struct SectionPlan {
    const CatalogueSection* section = nullptr;
    std::span<const CatalogueEntry* const> settings;
    std::span<const std::uint16_t> partly_read;
    std::span<const RelationPlan> relations;
};

// The plan of a layout, made while compiling from the report's catalogue
// and the relations: each section's runs stand in the arrays here, one
// after the other. A relation that names a key the catalogue lacks does
// not compile.
class LayoutPlan {
public:
    constexpr explicit LayoutPlan(unsigned layout) : mask(&kReportReadBytes.mask(layout)) {
        const Catalogue& catalogue = kReportCatalogue;
        // The section (by its place in sections_) that first reads each byte.
        constexpr std::uint8_t kNoSection = 0xFF;
        static_assert(kCatalogueSectionCapacity < kNoSection);
        std::array<std::uint8_t, kImageSize> owner{};
        owner.fill(kNoSection);
        for (const CatalogueSection& section : catalogue.sections()) {
            const auto index = static_cast<std::uint8_t>(section_count_);
            const std::size_t first = setting_count_;
            for (const CatalogueEntry& e : section.entries) {
                if (!e.in_layout(layout)) continue;
                settings_[setting_count_++] = &e;
                const Field field = e.setting->field;
                for (unsigned i = 0; i < field.byte_count(); ++i)
                    if (owner[field.offset + i] == kNoSection) owner[field.offset + i] = index;
            }
            sections_[section_count_++].settings = {settings_.data() + first, setting_count_ - first};
        }
        // The settings of each relation, looked up by key once.
        std::array<RelationPlan, std::size(kRelations)> relations{};
        for (std::size_t i = 0; i < relations.size(); ++i) {
            const Relation& r = kRelations[i];
            relations[i] = {0, &r, known(catalogue.find(r.lower)), known(catalogue.find(r.upper)),
                            r.unless.empty() ? nullptr : known(catalogue.find(r.unless))};
        }
        for (std::size_t index = 0; index < section_count_; ++index) {
            SectionPlan& s = sections_[index];
            s.section = &catalogue.sections()[index];
            // A byte read in part is read by a setting, and so has a section.
            const std::size_t first_byte = partly_read_count_;
            for (const std::uint16_t at : kReportReadBytes.partly_read(layout))
                if (owner[at] == index) partly_read_[partly_read_count_++] = at;
            s.partly_read = {partly_read_.data() + first_byte, partly_read_count_ - first_byte};
            // Each relation whose two settings the layout prints, in the
            // section of its lower one, after it; those after the same
            // setting in the order of kRelations.
            const std::size_t first_relation = relation_count_;
            for (std::size_t i = 0; i < s.settings.size(); ++i)
                for (const RelationPlan& r : relations)
                    if (r.lower == s.settings[i] && r.upper->in_layout(layout))
                        relations_[relation_count_++] = {i, r.relation, r.lower, r.upper, r.unless};
            s.relations = {relations_.data() + first_relation, relation_count_ - first_relation};
        }
    }
    LayoutPlan(const LayoutPlan&) = delete;
    LayoutPlan& operator=(const LayoutPlan&) = delete;

    constexpr std::span<const SectionPlan> sections() const noexcept {
        return {sections_.data(), section_count_};
    }

    const ReadMask* mask;

private:
    static constexpr const CatalogueEntry* known(const CatalogueEntry* entry) {
        if (entry == nullptr) detail::invalid_table_entry();
        return entry;
    }

    std::array<SectionPlan, kCatalogueSectionCapacity> sections_{};
    std::size_t section_count_ = 0;
    std::array<const CatalogueEntry*, kCatalogueCapacity> settings_{};
    std::size_t setting_count_ = 0;
    std::array<std::uint16_t, kCatalogueCapacity> partly_read_{};  // as ReadBytes has room
    std::size_t partly_read_count_ = 0;
    // A relation's lower setting is in a layout once, so a layout has each
    // relation at most once.
    std::array<RelationPlan, std::size(kRelations)> relations_{};
    std::size_t relation_count_ = 0;
};

constexpr LayoutPlan kPlans[kLayouts] = {LayoutPlan(0), LayoutPlan(1), LayoutPlan(2)};

void string_or_null(JsonWriter& out, std::string_view text) {
    if (text.empty()) out.null();
    else out.string(text);
}

// A length, or null when it is not known.
void length_json(JsonWriter& out, std::uint64_t length) {
    if (length == kLengthPastImage) out.null();
    else out.number(static_cast<std::int64_t>(length));
}

// Every key is written for every kind of finding, with null where it does not apply, so all the
// objects have the same shape. The caller lends message as scratch space, to be reused from one
// finding to the next.
void write_finding_json(JsonWriter& out, const Finding& f, std::string& message) {
    namespace names = json_names;
    out.begin_object();
    out.key(names::kKind);
    out.string(kind_name(f.kind));
    out.key(names::kSectionKey);
    string_or_null(out, f.section_key);
    out.key(names::kSectionTitle);
    string_or_null(out, f.section_title);
    out.key(names::kKey);
    string_or_null(out, f.entry != nullptr ? f.entry->setting->key : std::string_view{});
    out.key(names::kLabel);
    string_or_null(out, f.entry != nullptr ? f.entry->setting->label : std::string_view{});
    out.key(names::kOffset);
    if (f.offset) out.number(*f.offset);
    else out.null();
    out.key(names::kValue);
    length_json(out, f.value);  // only a length can be past the image
    out.key(names::kMessage);
    message.clear();
    append_finding_message(message, f);
    out.string(message);
    out.end_object();
}

}  // namespace

std::string_view kind_name(FindingKind kind) noexcept {
    switch (kind) {
        case FindingKind::Length: return "length";
        case FindingKind::Layout: return "layout";
        case FindingKind::UndefinedValue: return "undefined_value";
        case FindingKind::ReservedBits: return "reserved_bits";
        case FindingKind::OutOfRange: return "out_of_range";
        case FindingKind::Relation: return "relation";
    }
    return {};
}

namespace {

// The findings of the settings, relations and reserved bits of the image,
// appended in report order; of those only that reads(FIELD) or reads_byte(AT)
// takes.
template <typename ReadsField, typename ReadsByte>
void check_settings(std::string_view image_path, const CduImage& image, std::size_t bytes_read,
                    std::vector<Finding>& findings, const ReadsField& reads, const ReadsByte& reads_byte) {
    const CatalogueEntry& layout_entry = layout_setting();
    const LayoutPlan& plan = kPlans[layout_of(read_field(image, layout_entry.setting->field))];
    if (bytes_read > image.size()) bytes_read = image.size();

    for (const SectionPlan& s : plan.sections()) {
        const std::string_view key = s.section->key;
        const std::string_view title = s.section->title;
        const auto from_file = [&](const CatalogueEntry* e) {
            const Field field = e->setting->field;
            return field.offset + field.byte_count() <= bytes_read;
        };
        auto relation = s.relations.begin();
        for (std::size_t i = 0; i < s.settings.size(); ++i) {
            const CatalogueEntry* e = s.settings[i];
            const Field field = e->setting->field;
            if (from_file(e) && reads(field)) {
                const std::uint32_t value = read_field(image, field);
                std::optional<FindingKind> kind;
                if (e == &layout_entry && layout_of(value) != value)
                    kind = FindingKind::Layout;
                else if (e->setting->kind == Kind::Enumerated &&
                         describe(e->setting->descriptions, value) == nullptr)
                    kind = FindingKind::UndefinedValue;
                else if (!e->setting->range.contains(value))
                    kind = FindingKind::OutOfRange;
                if (kind) findings.push_back({image_path, *kind, key, title, e, field.offset, value});
            }
            for (; relation != s.relations.end() && relation->after == i; ++relation) {
                const RelationPlan& r = *relation;
                if (!from_file(r.lower) || !from_file(r.upper)) continue;
                if (!reads(r.lower->setting->field) && !reads(r.upper->setting->field) &&
                    (r.unless == nullptr || !reads(r.unless->setting->field)))
                    continue;
                if (r.unless != nullptr &&
                    (!from_file(r.unless) ||
                     read_field(image, r.unless->setting->field) == r.relation->unless_value))
                    continue;
                const std::uint32_t low = read_field(image, r.lower->setting->field);
                const std::uint32_t high = read_field(image, r.upper->setting->field);
                if (low <= high) continue;
                findings.push_back({image_path, FindingKind::Relation, key, title, r.lower, field.offset, low,
                                    r.relation, r.upper, high});
            }
        }
        for (const std::uint16_t at : s.partly_read) {
            if (at >= bytes_read) break;
            if (!reads_byte(at)) continue;
            const unsigned bits = reserved_bits(image, *plan.mask, at);
            if (bits != 0)
                findings.push_back(
                    {image_path, FindingKind::ReservedBits, key, title, nullptr, at, bits});
        }
    }
}

}  // namespace

void check_image(std::string_view image_path, const CduImage& image, std::size_t bytes_read,
                 std::uint64_t file_length, std::vector<Finding>& findings) {
    findings.clear();
    if (file_length != kShortImageLength && file_length != kFullImageLength)
        findings.push_back(
            {image_path, FindingKind::Length, {}, {}, nullptr, std::nullopt, file_length});
    check_settings(image_path, image, bytes_read, findings, [](Field) { return true; }, [](std::size_t) { return true; });
}

void check_image_where_changed(std::string_view image_path, const CduImage& image, const CduImage& other,
                               std::size_t bytes_read, std::vector<Finding>& findings) {
    findings.clear();
    const auto differs = [&](std::size_t at, std::size_t count) {
        for (std::size_t i = at; i < at + count && i < image.size(); ++i)
            if (image[i] != other[i]) return true;
        return false;
    };
    check_settings(
        image_path, image, bytes_read, findings, [&](Field f) { return differs(f.offset, f.byte_count()); },
        [&](std::size_t at) { return differs(at, 1); });
}

// The returned findings still view the caller's image_path, so a path held in a temporary string
// must not be passed if they are used later.
std::vector<Finding> check_image(std::string_view image_path, const CduImage& image,
                                 std::size_t bytes_read, std::uint64_t file_length) {
    std::vector<Finding> findings;
    check_image(image_path, image, bytes_read, file_length, findings);
    return findings;
}

// Numbers are appended with append_json_number (json_text.h): the decimal
// text is the JSON number's.
void append_finding_message(std::string& out, const Finding& finding) {
    switch (finding.kind) {
        case FindingKind::Length:
            if (finding.value == kLengthPastImage) {
                out.append("longer than ");
                append_json_number(out, kFullImageLength);
                out.append(" bytes (a stream, not read to its end)");
                break;
            }
            out.append("length ");
            append_json_number(out, static_cast<std::int64_t>(finding.value));
            out.append(" is neither ");
            append_json_number(out, kShortImageLength);
            out.append(" nor ");
            append_json_number(out, kFullImageLength);
            out.append(" bytes");
            break;
        case FindingKind::Layout:
            out.append("layout ");
            append_json_number(out, static_cast<std::int64_t>(finding.value));
            out.append(" is not ");
            for (unsigned layout = 0; layout < kLayouts; ++layout) {
                append_json_number(out, layout);
                out.append(layout + 2 < kLayouts ? ", " : layout + 2 == kLayouts ? " or " : "");
            }
            break;
        case FindingKind::UndefinedValue:
            out.append("value ");
            append_json_number(out, static_cast<std::int64_t>(finding.value));
            out.append(" is not defined (");
            if (!finding.entry->group.empty()) out.append(finding.entry->group).append(" / ");
            out.append(finding.entry->setting->label).append(")");
            break;
        case FindingKind::OutOfRange: {
            const ValueRange range = finding.entry->setting->range;
            out.append("value ");
            append_json_number(out, static_cast<std::int64_t>(finding.value));
            out.append(" is out of range ");
            append_json_number(out, range.low);
            out.push_back('-');
            append_json_number(out, range.high);
            out.append(" (");
            if (!finding.entry->group.empty()) out.append(finding.entry->group).append(" / ");
            out.append(finding.entry->setting->label).append(")");
            break;
        }
        case FindingKind::Relation: {
            out.append("value ");
            append_json_number(out, static_cast<std::int64_t>(finding.value));
            out.append(" is above ").append(finding.other->setting->key).append(", ");
            append_json_number(out, static_cast<std::int64_t>(finding.other_value));
            out.append(" (");
            if (!finding.entry->group.empty()) out.append(finding.entry->group).append(" / ");
            out.append(finding.entry->setting->label).append(" is at most ");
            out.append(finding.other->setting->label).append(")");
            break;
        }
        case FindingKind::ReservedBits:
            out.append("reserved bits ");
            append_hex_byte(out, static_cast<std::uint8_t>(finding.value));  // the bits of one byte
            out.append(" set in byte ");
            append_json_number(out, finding.offset.value_or(0));
            break;
    }
}

std::string finding_message(const Finding& finding) {
    std::string out;
    append_finding_message(out, finding);
    return out;
}

void append_finding_line(std::string& out, const Finding& finding) {
    std::string shown;
    append_shown_name(shown, finding.image);
    append_finding_line(out, finding, shown);
}

// The name goes out unaltered, so it must already have passed through append_shown_name; a raw
// newline in it would split the line. Section and setting appear only where the finding has them.
void append_finding_line(std::string& out, const Finding& finding, std::string_view shown_image) {
    out.append(shown_image).append(": ");
    if (!finding.section_key.empty()) out.append("[").append(finding.section_key).append("] ");
    if (finding.entry != nullptr) out.append(finding.entry->setting->key).append(": ");
    append_finding_message(out, finding);
    out.push_back('\n');
}

// Leaves the outer object and the images array open. Each write_checked_image_json call then adds
// one element, and write_check_json_end must follow to close both.
void write_check_json_begin(JsonWriter& out) {
    out.begin_object();
    out.key(json_names::kFormatVersion);
    out.number(kComparisonFormatVersion);
    out.key(json_names::kImages);
    out.begin_array();
}

void write_checked_image_json(JsonWriter& out, const CheckedImage& image) {
    namespace names = json_names;
    out.begin_object();
    out.key(names::kFile);
    out.string(image.file);
    out.key(names::kBytesRead);
    out.number(static_cast<std::int64_t>(image.bytes_read));
    out.key(names::kLength);
    length_json(out, image.length);
    out.key(names::kFindings);
    out.begin_array();
    std::string message;
    for (const Finding& f : image.findings) write_finding_json(out, f, message);
    out.end_array();
    out.end_object();
}

void write_check_json_end(JsonWriter& out) {
    out.end_array();
    out.end_object();
    out.end_document();
}

std::string check_json(std::span<const CheckedImage> images) {
    std::string text;
    JsonWriter out(text, JsonWriter::Layout::Indented);
    write_check_json_begin(out);
    for (const CheckedImage& image : images) write_checked_image_json(out, image);
    write_check_json_end(out);
    // The writer fills text, so it is flushed before text is returned. With no images the document
    // is still complete, with an empty array.
    out.flush();
    return text;
}

}  // namespace velkan
