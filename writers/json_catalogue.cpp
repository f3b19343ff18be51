#include "writers/json_catalogue.h"

#include <cstring>

#include "model/catalogue.h"
#include "model/load.h"
#include "model/report.h"
#include "model/version.h"
#include "writers/json_names.h"

namespace velkan {

namespace {

namespace names = json_names;

// Member names of the catalogue alone.
namespace member {
constexpr char kVersion[] = "version";
constexpr char kImageSize[] = "image_size";
constexpr char kChunk1Size[] = "chunk1_size";
constexpr char kMaxImageFile[] = "max_image_file";
constexpr char kShortImageLength[] = "short_image_length";
constexpr char kFullImageLength[] = "full_image_length";
constexpr char kSmartOffset[] = "smart_offset";
constexpr char kSmartEntries[] = "smart_entries";
constexpr char kSmartEntrySize[] = "smart_entry_size";
constexpr char kLayouts[] = "layouts";
constexpr char kLayoutKey[] = "layout_key";
constexpr char kGroupKey[] = "group_key";
constexpr char kPlace[] = "place";
constexpr char kBitCount[] = "bit_count";
constexpr char kByteCount[] = "byte_count";
constexpr char kMask[] = "mask";
constexpr char kQuantities[] = "quantities";
constexpr char kDescriptions[] = "descriptions";
constexpr char kText[] = "text";
constexpr char kRange[] = "range";
constexpr char kLow[] = "low";
constexpr char kHigh[] = "high";
}  // namespace member

// "[Section / Group] Label" as one string, escaped as any text is (the
// labels are plain, checked when the tables are built; the headings' titles
// are escaped wherever they are written).
void place(JsonWriter& out, const CatalogueEntry& e) noexcept {
    const std::string_view label = e.setting->label;
    char* p = out.value_room(6 * (e.section.size() + e.group.size()) + label.size() + 8);
    *p++ = '"';
    *p++ = '[';
    p = escape_json(p, e.section);
    if (!e.group.empty()) {
        std::memcpy(p, " / ", 3);
        p = escape_json(p + 3, e.group);
    }
    *p++ = ']';
    *p++ = ' ';
    std::memcpy(p, label.data(), label.size());
    p += label.size();
    *p++ = '"';
    out.commit(p);
}

void plain_member(JsonWriter& out, std::string_view name, std::string_view value) noexcept {
    out.key(name);
    out.plain_string(value);
}

void setting(JsonWriter& out, const CatalogueEntry& e) noexcept {
    const Setting& s = *e.setting;
    out.begin_object();
    plain_member(out, names::kKey, s.key);
    plain_member(out, names::kLabel, s.label);
    plain_member(out, names::kSectionKey, e.section_key);
    out.key(names::kSectionTitle);
    out.string(e.section);
    out.key(names::kGroup);
    out.string(e.group);
    plain_member(out, member::kGroupKey, e.group_key);
    out.key(member::kPlace);
    place(out, e);
    plain_member(out, names::kKind, s.kind == Kind::Numeric ? names::kNumeric : names::kEnumerated);
    out.member(names::kOffset, s.field.offset);
    out.member(names::kLowBit, s.field.low_bit);
    out.member(names::kHighBit, s.field.high_bit());
    out.member(member::kBitCount, s.field.bit_count);
    // The bytes the field spans from offset on, and the bits it reads in each.
    out.member(member::kByteCount, s.field.byte_count());
    out.member(member::kMask, s.field.mask());
    // Whether its values are quantities, which take no bare number: a code
    // is written raw:N.
    out.key(member::kQuantities);
    out.boolean(takes_quantities(s));
    out.key(member::kLayouts);
    out.begin_array();
    for (unsigned l = 0; l < kLayouts; ++l)
        if (e.in_layout(l)) out.number(l);
    out.end_array();
    out.key(member::kDescriptions);
    out.begin_array();
    for (const Description& d : s.descriptions) {
        out.begin_object();
        out.member(names::kValue, d.value);
        plain_member(out, member::kText, d.text);
        out.end_object();
    }
    out.end_array();
    out.key(member::kRange);
    if (s.range.bounded) {
        out.begin_object();
        out.member(member::kLow, s.range.low);
        out.member(member::kHigh, s.range.high);
        out.end_object();
    } else {
        out.null();
    }
    out.end_object();
}

}  // namespace

void write_json_catalogue(JsonWriter& out) noexcept {
    out.begin_object();
    out.member(names::kFormatVersion, kJsonFormatVersion);
    out.key(member::kVersion);
    out.string(kVersion);
    out.member(member::kImageSize, static_cast<std::int64_t>(kImageSize));
    out.member(member::kChunk1Size, static_cast<std::int64_t>(kChunk1Size));
    out.member(member::kMaxImageFile, static_cast<std::int64_t>(kMaxImageFile));
    // The two lengths a CDU image file has: one chunk, or both.
    out.member(member::kShortImageLength, static_cast<std::int64_t>(kChunk1Size));
    out.member(member::kFullImageLength, static_cast<std::int64_t>(kImageSize));
    out.member(member::kSmartOffset, kSmartTableOffset);
    out.member(member::kSmartEntries, kSmartEntries);
    out.member(member::kSmartEntrySize, kSmartEntrySize);
    out.member(member::kLayouts, kLayouts);
    plain_member(out, member::kLayoutKey, layout_setting().setting->key);
    out.key(names::kSettings);
    out.begin_array();
    for (const CatalogueEntry& e : catalogue()) setting(out, e);
    out.end_array();
    out.end_object();
    out.end_document();
}

}  // namespace velkan
