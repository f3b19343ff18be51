/*
 * Walks a setting table against an image and hands each row's value to the report stream; a
 * section is its heading followed by its table.
 */
#include "model/report_stream.h"

#include <cstdlib>

namespace velkan {

namespace detail {
// Not constexpr, so a bad entry in a constant-evaluated table fails to compile; at run time it
// aborts.
void invalid_table_entry() { std::abort(); }
}  // namespace detail

void write_table(const CduImage& image, const SettingTable& table, ReportStream& out) {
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

void write_section(const CduImage& image, const Section& section, ReportStream& out) {
    out.heading(section.heading);
    write_table(image, section.table, out);
}

}  // namespace velkan
