#include "writers/json_compact.h"

#include "model/report.h"
#include "writers/json_names.h"

namespace velkan {

namespace names = json_names;

JsonCompactReport::JsonCompactReport(JsonWriter& out) noexcept : out_(out), read_(report_read_bytes()) {}

void JsonCompactReport::write(std::string_view file, std::size_t bytes_read, const CduImage& image) noexcept {
    image_ = &image;
    layout_ = image_layout(image);
    out_.begin_object();
    out_.member(names::kFormatVersion, kJsonFormatVersion);
    out_.key(names::kFile);
    out_.string(file);
    out_.member(names::kBytesRead, static_cast<std::int64_t>(bytes_read));
    out_.member(names::kLayout, layout_);
    out_.key(names::kSettings);
    out_.begin_object();
    write_report(image, *this);  // ends with smart_attributes, after the settings
    out_.end_object();            // the document
    out_.end_document();
    image_ = nullptr;
}

void JsonCompactReport::setting(const Setting& setting, std::int32_t value) noexcept {
    // The tables' keys are plain (checked when they are built).
    out_.key(setting.key);
    out_.number(static_cast<std::uint32_t>(value));
}

void JsonCompactReport::numeric_line(const Setting& s, unsigned, std::int32_t value) { setting(s, value); }

void JsonCompactReport::enumerated_line(const Setting& s, unsigned, std::int32_t value, const Description*) {
    setting(s, value);
}

void JsonCompactReport::smart_attributes(std::span<const SmartAttribute> defined) {
    out_.end_object();  // the settings
    out_.key(names::kSmart);
    out_.begin_array();
    for (const SmartAttribute& a : defined) {
        out_.begin_array();
        out_.number(a.index);
        out_.number(a.attribute);
        out_.number(a.internal_id);
        out_.number(a.threshold);
        out_.number(a.flag);
        out_.end_array();
    }
    out_.end_array();
    out_.key(names::kReserved);
    out_.begin_array();
    const ReadMask& mask = read_.mask(layout_);
    for (const std::uint16_t at : read_.partly_read(layout_)) {
        const std::uint8_t set = reserved_bits(*image_, mask, at);
        if (set == 0) continue;
        out_.begin_object();
        out_.member(names::kOffset, at);
        out_.member(names::kBits, set);
        out_.end_object();
    }
    out_.end_array();
}

}  // namespace velkan
