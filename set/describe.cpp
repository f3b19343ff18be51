#include "set/describe.h"

#include <optional>

#include "writers/json_text.h"
#include "model/catalogue.h"
#include "model/report.h"
#include "set/assign.h"
#include "writers/value_text.h"

namespace velkan {

namespace {

// The column the values start in: after the longest name, "section" and
// "current", and two blanks.
constexpr std::size_t kNameWidth = 9;

// name must be no longer than kNameWidth: the subtraction is unsigned, so a longer one would ask
// for an enormous run of blanks. "bits" gets 9 - 4 = 5 blanks, which puts its value after 2 + 9 =
// 11 characters, where continued() starts as well.
void line(std::string& out, std::string_view name, std::string_view value) {
    out.append("  ").append(name).append(kNameWidth - name.size(), ' ').append(value).push_back('\n');
}

// Further lines of the value above, in its column.
void continued(std::string& out, std::string_view value) {
    out.append(2 + kNameWidth, ' ').append(value).push_back('\n');
}

std::string number(std::int64_t value) {
    std::string out;
    append_json_number(out, value);
    return out;
}

// "power_management_version 1 (B02)"
std::string layout_value(std::uint32_t pm_value) {
    const Setting& pm = *layout_setting().setting;
    std::string out = std::string(pm.key) + " " + number(pm_value);
    if (const Description* d = describe(pm.descriptions, pm_value)) out.append(" (").append(d->text).append(")");
    return out;
}

// The only layout that has the setting, or none when more than one has it.
std::optional<unsigned> only_layout(const CatalogueEntry& e) {
    // Empty also when no layout has the setting; the caller then writes no layout line, as for a
    // setting that several have.
    std::optional<unsigned> only;
    for (unsigned layout = 0; layout < kLayouts; ++layout) {
        if (!e.in_layout(layout)) continue;
        if (only) return std::nullopt;
        only = layout;
    }
    return only;
}

void describe_setting(std::string& out, const CatalogueEntry& e, const CduImage* image) {
    const Setting& s = *e.setting;
    const Field& f = s.field;
    out.append(s.key).push_back('\n');
    line(out, "section", std::string(e.section) + " (" + std::string(e.section_key) + ")");
    if (!e.group.empty()) line(out, "group", std::string(e.group) + " (" + std::string(e.group_key) + ")");
    line(out, "label", s.label);
    if (const std::optional<unsigned> layout = only_layout(e)) {
        const Setting& pm = *layout_setting().setting;
        std::string value = "only with " + std::string(pm.key) + "=" + number(*layout);
        if (const Description* d = describe(pm.descriptions, *layout)) value.append(" (").append(d->text).append(")");
        line(out, "layout", value);
    }
    line(out, "offset", number(f.offset));
    if (f.bit_count == 32)
        line(out, "bits", "0-31 of bytes " + number(f.offset) + "-" + number(f.offset + 3) + ", little-endian");
    else if (f.bit_count == 1)
        line(out, "bits", number(f.low_bit));
    else
        line(out, "bits", number(f.low_bit) + "-" + number(f.high_bit()));
    line(out, "kind", s.kind == Kind::Numeric ? "numeric" : "enumerated");
    if (s.kind == Kind::Numeric) {
        if (f.bit_count == 32)
            line(out, "values", "0 to 4294967295, or -2147483648 to -1 as the count's two's complement");
        else if (s.range.bounded)  // the range its label states, inside the field's
            line(out, "values", number(s.range.low) + " to " + number(s.range.high) + " (the field holds 0 to " +
                                    number(field_max(f)) + ")");
        else
            line(out, "values", "0 to " + number(field_max(f)));
    } else {
        bool first = true;
        for (const Description& d : s.descriptions) {
            std::string value = number(d.value) + " (" + std::string(d.text) + ")";
            if (first) line(out, "values", value);
            else continued(out, value);
            first = false;
        }
    }
    if (image == nullptr) return;
    const std::uint32_t pm_value = read_field(*image, layout_setting().setting->field);
    if (!e.in_layout(layout_of(pm_value))) {
        line(out, "current", "not in the power-management layout of " + layout_value(pm_value));
        return;
    }
    const std::uint32_t raw = read_field(*image, f);
    std::string value;
    append_value(value, reported_value(raw), s.kind == Kind::Numeric ? nullptr : describe(s.descriptions, raw));
    line(out, "current", value);
}

void describe_smart_entry(std::string& out, std::string_view key, unsigned index, const CduImage* image) {
    const unsigned offset = kSmartTableOffset + index * kSmartEntrySize;
    out.append(key).push_back('\n');
    line(out, "section", "SMART (smart)");
    // Two digits hold an index up to 99, and the caller admits only those below kSmartEntries: 7
    // gives "07".
    const char label[3] = {static_cast<char>('0' + index / 10), static_cast<char>('0' + index % 10), '\0'};
    line(out, "label", label);
    line(out, "offset", number(offset));
    line(out, "bits", "0-7 of bytes " + number(offset) + "-" + number(offset + 3) +
                          ": attribute, internal id, threshold, flag");
    line(out, "kind", "SMART entry");
    line(out, "values", "four bytes of 0 to 255, as 0xf1,0x0c,0,0x32, or empty");
    if (image == nullptr) return;
    std::string value;
    append_entry(value, smart_entry_defined(*image, index) ? std::optional(smart_entry(*image, index)) : std::nullopt);
    line(out, "current", value);
}

}  // namespace

std::string describe_settings(std::span<const std::string_view> keys, const CduImage* image,
                              std::vector<std::string>& errors) {
    std::string out;
    for (const std::string_view key : keys) {
        std::string block;
        if (const CatalogueEntry* e = find_setting(key)) {
            describe_setting(block, *e, image);
        } else if (const std::optional<unsigned> index = smart_key_index(key); index && *index < kSmartEntries) {
            describe_smart_entry(block, key, *index, image);
        } else {
            // An index that is set here was too large, while an empty one means that the key is no
            // SMART key at all; that tells the two messages apart.
            errors.push_back(index ? std::string(key) + ": no such SMART entry; they are smart_00 to smart_29"
                                   : unknown_key_message(key));
            continue;
        }
        // Separates blocks rather than ending them; a refused key has left this turn of the loop
        // already, so it leaves no stray blank line.
        if (!out.empty()) out.push_back('\n');
        out.append(block);
    }
    return out;
}

}  // namespace velkan
