#include "writers/json_document.h"

#include "writers/json_names.h"

namespace velkan {

namespace names = json_names;

void write_json_head(JsonWriter& out, const JsonImageInfo& about) noexcept {
    out.begin_object();
    out.member(names::kFormatVersion, kJsonFormatVersion);
    out.key(names::kFile);
    out.string(about.file);
    out.member(names::kBytesRead, static_cast<std::int64_t>(about.bytes_read));
    out.key(names::kMessages);
    out.begin_array();
    for (std::string_view m : about.messages) {
        if (!m.empty() && m.back() == '\n') m.remove_suffix(1);
        if (!m.empty()) out.string(m);
    }
    out.end_array();
    out.key(names::kSections);
}

void JsonSections::open_sections() noexcept {
    if (sections_open_) return;
    out_.begin_array();
    sections_open_ = true;
}

void JsonSections::heading(const Heading& heading) {
    if (heading.level == HeadingLevel::Group) {
        group_ = heading.name();
        return;
    }
    open_sections();
    if (in_section_) {
        out_.end_array();
        out_.end_object();
    }
    out_.begin_object();
    out_.key(names::kTitle);
    out_.string(heading.title());
    out_.key(names::kKey);
    out_.string(heading.key);
    out_.key(names::kSettings);
    out_.begin_array();
    in_section_ = true;
    group_ = {};
}

void JsonSections::begin_setting(const Setting& setting) noexcept {
    out_.begin_object();
    // The tables' labels and keys are plain (checked when they are built).
    out_.key(names::kLabel);
    out_.plain_string(setting.label);
    out_.key(names::kKey);
    out_.plain_string(setting.key);
    out_.key(names::kKind);
    out_.plain_string(setting.kind == Kind::Numeric ? names::kNumeric : names::kEnumerated);
    out_.key(names::kGroup);
    if (group_.empty())
        out_.null();
    else
        out_.string(group_);
    out_.member(names::kOffset, setting.field.offset);
    out_.member(names::kLowBit, setting.field.low_bit);
    out_.member(names::kHighBit, setting.field.high_bit());
}

void JsonSections::write_value(JsonWriter& out, std::int32_t value, const Description* description) noexcept {
    out.member(names::kValue, value);
    out.member(names::kRaw, static_cast<std::uint32_t>(value));
    out.key(names::kDescription);
    // Descriptions are plain text (checked when the tables are built).
    if (description == nullptr)
        out.null();
    else
        out.plain_string(description->text);
}

void JsonSections::numeric_line(const Setting& setting, unsigned, std::int32_t value) {
    begin_setting(setting);
    write_value(out_, value, nullptr);
    end_setting();
}

void JsonSections::enumerated_line(const Setting& setting, unsigned, std::int32_t value,
                                   const Description* description) {
    begin_setting(setting);
    write_value(out_, value, description);
    end_setting();
}

void JsonSections::end_sections() noexcept {
    open_sections();
    if (in_section_) {
        out_.end_array();
        out_.end_object();
        in_section_ = false;
    }
    out_.end_array();
}

void JsonSections::smart_attributes(std::span<const SmartAttribute> defined) {
    end_sections();
    write_smart(out_, defined);
}

void JsonSections::write_smart(JsonWriter& out, std::span<const SmartAttribute> defined) noexcept {
    out.key(names::kSmart);
    out.begin_object();
    out.key(names::kDefault);
    out.boolean(defined.empty());
    out.key(names::kAttributes);
    out.begin_array();
    for (const SmartAttribute& a : defined) {
        out.begin_object();
        out.member(names::kIndex, a.index);
        out.member(names::kAttribute, a.attribute);
        out.member(names::kInternalId, a.internal_id);
        out.member(names::kThreshold, a.threshold);
        out.member(names::kFlag, a.flag);
        out.end_object();
    }
    out.end_array();
    out.end_object();
}

void write_json_end(JsonWriter& out) noexcept {
    out.end_object();
    out.end_document();
}

void write_json_document(JsonWriter& out, const JsonImageInfo& about, const CduImage& image,
                         ReportDecoder decoder) noexcept {
    write_json_head(out, about);
    JsonSections sections(out);
    decoder(image, sections);
    write_json_end(out);
}

}  // namespace velkan
