#pragma once

#include <cstdint>
#include <span>

#include "model/setting.h"

namespace velkan {

// Everything a decoder writes goes through these operations, so a writer of
// another format implements them without any section table changing.
// Writers are never destroyed through this interface, hence the protected,
// non-virtual destructor.
class ReportStream {
public:
    virtual void heading(const Heading& heading) = 0;
    virtual void numeric_line(const Setting& setting, unsigned label_width,
                              std::int32_t value) = 0;
    // description is nullptr when the value has none.
    virtual void enumerated_line(const Setting& setting, unsigned label_width, std::int32_t value,
                                 const Description* description) = 0;
    // The defined SMART attributes in index order; empty when the table is at its default.
    virtual void smart_attributes(std::span<const SmartAttribute> defined) = 0;

protected:
    ReportStream() = default;
    ReportStream(const ReportStream&) = default;
    ReportStream& operator=(const ReportStream&) = default;
    ~ReportStream() = default;
};

// A report's decoder: reads the image and writes every section in order.
using ReportDecoder = void (*)(const CduImage& image, ReportStream& out);

// Reads each setting of the table from the image and writes its line. Like
// every decoder it is constexpr, so that the catalogue can be taken from the
// decoders while compiling (catalogue.h).
constexpr void write_table(const CduImage& image, const SettingTable& table, ReportStream& out) {
    for (const Setting& setting : table.rows) {
        const std::uint32_t raw = read_field(image, setting.field);
        const std::int32_t value = reported_value(raw);
        if (setting.kind == Kind::Numeric)
            out.numeric_line(setting, table.label_width, value);
        else
            out.enumerated_line(setting, table.label_width, value,
                                describe(setting.descriptions, raw));
    }
}

// A report section made of one heading and one table.
struct Section {
    Heading heading;
    SettingTable table;
};
constexpr void write_section(const CduImage& image, const Section& section, ReportStream& out) {
    out.heading(section.heading);
    write_table(image, section.table, out);
}

}  // namespace velkan
