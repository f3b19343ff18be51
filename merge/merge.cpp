#include "merge/merge.h"

#include <algorithm>
#include <array>
#include <optional>

#include "check/check.h"
#include "diff/diff_text.h"
#include "model/load.h"
#include "model/report.h"
#include "writers/json_names.h"
#include "writers/settings_text.h"

namespace velkan {

namespace {

enum Side : unsigned { kBase, kOurs, kTheirs };
constexpr std::string_view kSideNames[] = {"base", "ours", "theirs"};

// The merge document's own members.
namespace names {
constexpr char kOurs[] = "ours";
constexpr char kTheirs[] = "theirs";
constexpr char kClean[] = "clean";
constexpr char kOutput[] = "output";
constexpr char kWritten[] = "written";
constexpr char kChanges[] = "changes";
constexpr char kConflicts[] = "conflicts";
constexpr char kPart[] = "part";
constexpr char kFrom[] = "from";
constexpr char kBase[] = "base";
constexpr char kMerged[] = "merged";
constexpr char kInLayout[] = "in_layout";
constexpr char kText[] = "text";
constexpr char kFinding[] = "finding";
}  // namespace names
constexpr int kMergeFormatVersion = 1;

// The three images, each as long as an image at least (zeros past the file),
// loaded, and the layout of each.
struct Sides {
    std::array<std::vector<std::uint8_t>, 3> bytes;
    std::array<CduImage, 3> images;
    std::array<unsigned, 3> layouts;
};

std::uint32_t smart_raw(const CduImage& image, unsigned index) noexcept {
    return read_word(image, kSmartTableOffset + std::size_t{index} * kSmartEntrySize);
}

std::string setting_text(const Setting& setting, std::uint32_t raw, bool in_layout) {
    std::string text;
    append_value(text, reported_value(raw), setting.kind == Kind::Numeric ? nullptr : describe(setting.descriptions, raw));
    if (!in_layout) text.append(" [not in its layout]");
    return text;
}

PartValue setting_value(const CatalogueEntry& entry, const CduImage& image, unsigned layout) {
    const std::uint32_t raw = read_field(image, entry.setting->field);
    const bool in_layout = entry.in_layout(layout);
    return {raw, in_layout, setting_text(*entry.setting, raw, in_layout)};
}

PartValue smart_value(unsigned index, std::uint32_t raw) {
    std::string text;
    std::optional<SmartAttribute> entry;
    if (raw != 0)
        entry = SmartAttribute{static_cast<std::uint8_t>(index), static_cast<std::uint8_t>(raw),
                               static_cast<std::uint8_t>(raw >> 8), static_cast<std::uint8_t>(raw >> 16),
                               static_cast<std::uint8_t>(raw >> 24)};
    append_entry(text, entry);
    return {raw, true, text};
}

PartValue unread_value(std::uint8_t bits) {
    std::string text;
    append_hex_byte(text, bits);
    return {bits, true, text};
}


// The merged value of one part, and where it came from; nothing for a conflict.
struct Chosen {
    bool conflict = false;
    std::uint32_t value = 0;
    MergeSource from = MergeSource::Both;
};

Chosen choose(std::uint32_t base, std::uint32_t ours, std::uint32_t theirs) noexcept {
    if (ours == base) return {false, theirs, MergeSource::Theirs};
    if (theirs == base || theirs == ours) return {false, ours, theirs == ours ? MergeSource::Both : MergeSource::Ours};
    return {true, 0, MergeSource::Both};
}

std::string values_text(const PartValue& base, const PartValue& ours, const PartValue& theirs) {
    return "base " + base.text + ", ours " + ours.text + ", theirs " + theirs.text;
}

std::string layout_text(std::uint32_t pm_value) {
    std::string text(layout_setting().setting->key);
    text.push_back('=');
    append_value(text, static_cast<std::int32_t>(pm_value),
                 describe(layout_setting().setting->descriptions, pm_value));
    return text;
}

MergeConflict conflict(ConflictKind kind, const MergePart& part, PartValue base, PartValue ours, PartValue theirs,
                       std::string what) {
    MergeConflict c{kind, part, std::move(base), std::move(ours), std::move(theirs), {}, {}, {}};
    c.message = part.key() + ": " + what + ": " + values_text(c.base, c.ours, c.theirs);
    return c;
}

// Whether one of the sides' findings is the finding: the same kind, of the
// same setting, with the same value.
bool had(const std::vector<Finding>& findings, const Finding& f) {
    return std::any_of(findings.begin(), findings.end(), [&](const Finding& b) {
        return b.kind == f.kind && b.entry == f.entry && b.value == f.value && b.offset == f.offset;
    });
}

// The reserved bits the findings have in the byte.
std::uint64_t reserved_in(const std::vector<Finding>& findings, std::uint16_t offset) {
    std::uint64_t bits = 0;
    for (const Finding& f : findings)
        if (f.kind == FindingKind::ReservedBits && f.offset == offset) bits |= f.value;
    return bits;
}

void new_findings(Merge& m, const Sides& s, unsigned layout) {
    const std::size_t length = m.image.size();
    const CduImage merged = loaded_image(m.image);
    const std::vector<Finding> found = check_image({}, merged, std::min(length, kImageSize), length);
    const std::vector<Finding> ours = check_image({}, s.images[kOurs], std::min(length, kImageSize), length);
    const std::vector<Finding> theirs = check_image({}, s.images[kTheirs], std::min(length, kImageSize), length);
    const ReadMask& read = layout_read_mask(layout);
    for (const Finding& f : found) {
        MergePart part;
        std::array<PartValue, 4> values;
        if (f.kind == FindingKind::ReservedBits) {
            if ((f.value & ~(reserved_in(ours, *f.offset) | reserved_in(theirs, *f.offset))) == 0) continue;
            part = {PartKind::Unread, nullptr, 0, *f.offset};
            const auto unread = [&](const CduImage& image) {
                return unread_value(static_cast<std::uint8_t>(image[*f.offset] & ~read[*f.offset]));
            };
            values = {unread(s.images[kBase]), unread(s.images[kOurs]), unread(s.images[kTheirs]), unread(merged)};
        } else {
            if (had(ours, f) || had(theirs, f) || f.entry == nullptr) continue;
            part = {PartKind::Setting, f.entry, 0, f.entry->setting->field.offset};
            values = {setting_value(*f.entry, s.images[kBase], s.layouts[kBase]),
                      setting_value(*f.entry, s.images[kOurs], s.layouts[kOurs]),
                      setting_value(*f.entry, s.images[kTheirs], s.layouts[kTheirs]),
                      setting_value(*f.entry, merged, layout)};
        }
        std::string finding = finding_message(f);
        MergeConflict c = conflict(ConflictKind::NewFinding, part, values[0], values[1], values[2],
                                   "the merged image would have a finding that neither side has: " + finding);
        c.merged = values[3];
        c.message.append(", merged ").append(c.merged.text);
        c.finding = std::move(finding);
        m.conflicts.push_back(std::move(c));
    }
}

void write_value_json(JsonWriter& out, const MergePart& part, const PartValue& v) {
    using namespace json_names;
    out.begin_object();
    out.member(kRaw, v.raw);
    out.key(kValue);
    const Description* description = nullptr;
    if (part.kind == PartKind::Setting) {
        out.number(reported_value(v.raw));
        if (part.entry->setting->kind == Kind::Enumerated) description = describe(part.entry->setting->descriptions, v.raw);
    } else {
        out.null();
    }
    out.key(kDescription);
    if (description != nullptr) out.plain_string(description->text);
    else out.null();
    out.key(names::kInLayout);
    if (part.kind == PartKind::Setting) out.boolean(v.in_layout);
    else out.null();
    out.key(names::kText);
    out.string(v.text);
    out.end_object();
}

void write_part_json(JsonWriter& out, const MergePart& part) {
    using namespace json_names;
    out.key(names::kPart);
    out.plain_string(part_kind_name(part.kind));
    out.key(kKey);
    out.plain_string(part.key());
    out.key(kSectionKey);
    if (part.kind == PartKind::Setting) out.plain_string(part.entry->section_key);
    else out.null();
    out.member(kOffset, static_cast<std::int64_t>(part.offset));
}

}  // namespace

std::string_view conflict_kind_name(ConflictKind kind) noexcept {
    switch (kind) {
        case ConflictKind::BothChanged: return "both_changed";
        case ConflictKind::OldLayout: return "old_layout";
        case ConflictKind::NewFinding: return "new_finding";
    }
    return {};
}

std::string_view part_kind_name(PartKind kind) noexcept {
    switch (kind) {
        case PartKind::Setting: return "setting";
        case PartKind::Smart: return "smart";
        case PartKind::Unread: return "unread";
    }
    return {};
}

std::string_view merge_source_name(MergeSource source) noexcept {
    switch (source) {
        case MergeSource::Ours: return "ours";
        case MergeSource::Theirs: return "theirs";
        case MergeSource::Both: return "both";
    }
    return {};
}

std::string MergePart::key() const {
    if (kind == PartKind::Setting) return std::string(entry->setting->key);
    const std::size_t number = kind == PartKind::Smart ? smart_index : offset;
    std::string digits = std::to_string(number);
    const std::size_t width = kind == PartKind::Smart ? 2 : 4;
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    return (kind == PartKind::Smart ? "smart_" : std::string(kUnreadPrefix)) + digits;
}

Merge merge_images(std::span<const std::uint8_t> base, std::span<const std::uint8_t> ours,
                   std::span<const std::uint8_t> theirs) {
    const std::size_t length = base.size();
    const std::size_t room = std::max(length, kImageSize);
    Sides s;
    const std::span<const std::uint8_t> given[3] = {base, ours, theirs};
    for (unsigned i = 0; i < 3; ++i) {
        s.bytes[i].assign(given[i].begin(), given[i].end());
        s.bytes[i].resize(room, 0);
        s.images[i] = loaded_image(given[i]);
        s.layouts[i] = image_layout(s.images[i]);
    }

    Merge m;
    std::vector<std::uint8_t> result = s.bytes[kBase];
    const CatalogueEntry& pm = layout_setting();
    const Field pm_field = pm.setting->field;
    const Chosen layout_choice = choose(read_field(s.images[kBase], pm_field), read_field(s.images[kOurs], pm_field),
                                        read_field(s.images[kTheirs], pm_field));
    // After a conflict of the layout the rest is merged in ours', to tell
    // what else conflicts.
    const std::uint32_t pm_value = layout_choice.conflict ? read_field(s.images[kOurs], pm_field) : layout_choice.value;
    const unsigned layout = layout_of(pm_value);

    // A setting that only the old layout has, changed on the side that kept
    // that layout while the other side changed it.
    const unsigned old_layout = s.layouts[kBase];
    for (const Side kept : {kOurs, kTheirs}) {
        const Side other = kept == kOurs ? kTheirs : kOurs;
        if (layout == old_layout || s.layouts[kept] != old_layout || s.layouts[other] != layout) continue;
        for (const CatalogueEntry& e : catalogue()) {
            if (&e == &pm || !e.in_layout(old_layout) || e.in_layout(layout)) continue;
            const Field f = e.setting->field;
            if (read_field(s.images[kept], f) == read_field(s.images[kBase], f)) continue;
            const std::string what = "changed by " + std::string(kSideNames[kept]) + ", while " +
                                     std::string(kSideNames[other]) + " changes the layout to " +
                                     layout_text(pm_value) + ", which does not have it";
            m.conflicts.push_back(conflict(ConflictKind::OldLayout, {PartKind::Setting, &e, 0, f.offset},
                                           setting_value(e, s.images[kBase], s.layouts[kBase]),
                                           setting_value(e, s.images[kOurs], s.layouts[kOurs]),
                                           setting_value(e, s.images[kTheirs], s.layouts[kTheirs]), what));
        }
    }

    // Each setting of the merged layout, in report order.
    for (const CatalogueEntry& e : catalogue()) {
        if (!e.in_layout(layout)) continue;
        const Field f = e.setting->field;
        const MergePart part{PartKind::Setting, &e, 0, f.offset};
        std::uint32_t raw[3];
        for (unsigned i = 0; i < 3; ++i) raw[i] = read_field(s.images[i], f);
        const Chosen c = choose(raw[kBase], raw[kOurs], raw[kTheirs]);
        if (c.conflict) {
            m.conflicts.push_back(conflict(ConflictKind::BothChanged, part,
                                           setting_value(e, s.images[kBase], s.layouts[kBase]),
                                           setting_value(e, s.images[kOurs], s.layouts[kOurs]),
                                           setting_value(e, s.images[kTheirs], s.layouts[kTheirs]),
                                           "changed on both sides"));
            continue;
        }
        write_field(result.data(), f, c.value);
        if (c.value != raw[kBase])
            m.changes.push_back({part, c.from, setting_value(e, s.images[kBase], s.layouts[kBase]),
                                 {c.value, true, setting_text(*e.setting, c.value, true)}});
    }

    // Each SMART entry, its four bytes as one.
    for (unsigned i = 0; i < kSmartEntries; ++i) {
        const auto offset = static_cast<std::uint16_t>(kSmartTableOffset + i * kSmartEntrySize);
        const MergePart part{PartKind::Smart, nullptr, i, offset};
        std::uint32_t raw[3];
        for (unsigned side = 0; side < 3; ++side) raw[side] = smart_raw(s.images[side], i);
        const Chosen c = choose(raw[kBase], raw[kOurs], raw[kTheirs]);
        if (c.conflict) {
            m.conflicts.push_back(conflict(ConflictKind::BothChanged, part, smart_value(i, raw[kBase]),
                                           smart_value(i, raw[kOurs]), smart_value(i, raw[kTheirs]),
                                           "changed on both sides"));
            continue;
        }
        write_field(result.data(), word32(offset), c.value);
        if (c.value != raw[kBase]) m.changes.push_back({part, c.from, smart_value(i, raw[kBase]), smart_value(i, c.value)});
    }

    // Every bit no setting of the merged layout reads, bit by bit: a bit
    // that both sides changed, they changed alike.
    const ReadMask& read = layout_read_mask(layout);
    for (std::size_t at = 0; at < length; ++at) {
        const auto unread = static_cast<std::uint8_t>(at < kImageSize ? ~read[at] : 0xFF);
        if (unread == 0) continue;
        const auto b = static_cast<std::uint8_t>(s.bytes[kBase][at] & unread);
        const auto by_ours = static_cast<std::uint8_t>((s.bytes[kOurs][at] & unread) ^ b);
        const auto by_theirs = static_cast<std::uint8_t>((s.bytes[kTheirs][at] & unread) ^ b);
        const auto merged = static_cast<std::uint8_t>(b ^ (by_ours | by_theirs));
        result[at] = static_cast<std::uint8_t>((result[at] & ~unread) | merged);
        if (merged == b) continue;
        const MergeSource from = by_ours != 0 && by_theirs != 0 ? MergeSource::Both
                                 : by_ours != 0                  ? MergeSource::Ours
                                                                 : MergeSource::Theirs;
        m.changes.push_back({{PartKind::Unread, nullptr, 0, at}, from, unread_value(b), unread_value(merged)});
    }

    result.resize(length);
    m.image = std::move(result);
    if (m.conflicts.empty()) new_findings(m, s, layout);
    return m;
}

void write_merge_json(JsonWriter& out, const Merge& merge, const MergeNames& n) {
    using namespace json_names;
    out.begin_object();
    out.member(kFormatVersion, kMergeFormatVersion);
    out.key(names::kBase);
    out.string(n.base);
    out.key(names::kOurs);
    out.string(n.ours);
    out.key(names::kTheirs);
    out.string(n.theirs);
    out.member(kLength, static_cast<std::int64_t>(merge.image.size()));
    out.key(names::kClean);
    out.boolean(merge.clean());
    out.key(names::kOutput);
    out.string(n.output);
    out.key(names::kWritten);
    out.boolean(n.written);
    out.key(names::kChanges);
    out.begin_array();
    for (const MergeChange& c : merge.changes) {
        out.begin_object();
        write_part_json(out, c.part);
        out.key(names::kFrom);
        out.plain_string(merge_source_name(c.from));
        out.key(names::kBase);
        write_value_json(out, c.part, c.base);
        out.key(names::kMerged);
        write_value_json(out, c.part, c.merged);
        out.end_object();
    }
    out.end_array();
    out.key(names::kConflicts);
    out.begin_array();
    for (const MergeConflict& c : merge.conflicts) {
        out.begin_object();
        out.key(kKind);
        out.plain_string(conflict_kind_name(c.kind));
        write_part_json(out, c.part);
        out.key(names::kBase);
        write_value_json(out, c.part, c.base);
        out.key(names::kOurs);
        write_value_json(out, c.part, c.ours);
        out.key(names::kTheirs);
        write_value_json(out, c.part, c.theirs);
        out.key(names::kMerged);
        if (c.kind == ConflictKind::NewFinding) write_value_json(out, c.part, c.merged);
        else out.null();
        out.key(names::kFinding);
        if (c.kind == ConflictKind::NewFinding) out.string(c.finding);
        else out.null();
        out.key(kMessage);
        out.string(c.message);
        out.end_object();
    }
    out.end_array();
    out.end_object();
    out.end_document();
}

}  // namespace velkan
