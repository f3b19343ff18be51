#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <type_traits>

#include "model/catalogue.h"
#include "model/cdu_image.h"
#include "model/report_stream.h"
#include "writers/output_buffer.h"

namespace velkan {

// A fleet of images as one CSV table, written through an output buffer: a
// header row, then one row per image. The columns are file, bytes_read,
// every setting of every power-management layout by its key in the
// catalogue's report order, and the SMART entries smart_00 to smart_29.
//
// A setting's cell holds its value as the report prints it (the 32-bit
// counts may be negative), and is empty where the image's layout does not
// print the setting. A SMART cell holds the entry's four bytes as the
// comparisons show them, "0xf1 0x0c 0 0x32", or "empty". With descriptions,
// each enumerated setting's column is followed by KEY_text: the value's
// description, empty where it has none.
//
// Fields are quoted as RFC 4180 has it: a field that holds a comma, a double
// quote, a carriage return or a line feed is enclosed in double quotes, and
// each double quote in it is doubled; every other field is written as it is.
// The file name is written byte for byte, so any name comes through whole.
// Rows end in a line feed.
//
// The row's cells are written as the section decoders report the image
// (a ReportStream): every report prints its settings in the catalogue's
// order, leaving out those of the other layouts, whose cells stay empty.
//
// Allocates nothing and needs nothing from the C++ runtime library.
class CsvReport final : public ReportStream {
public:
    CsvReport(OutputBuffer& out, bool descriptions) noexcept;
    CsvReport(const CsvReport&) = delete;
    CsvReport& operator=(const CsvReport&) = delete;

    void write_header() noexcept;
    // The image's row: the file and the bytes read, then the cells of the
    // report, written by write_report through the functions below.
    void write(std::string_view file, std::size_t bytes_read, const CduImage& image) noexcept;

    void heading(const Heading&) override {}
    void numeric_line(const Setting& setting, unsigned label_width, std::int32_t value) override;
    void enumerated_line(const Setting& setting, unsigned label_width, std::int32_t value,
                         const Description* description) override;
    // The report's last call: the settings' columns after the last setting
    // printed, then the SMART entries.
    void smart_attributes(std::span<const SmartAttribute> defined) override;

private:
    void cells(const Setting& setting, std::int32_t value, const Description* description) noexcept;
    // The cells of the settings from next_ up to the one at `end`, which the
    // image's report does not print: empty.
    void empty_until(std::size_t end) noexcept;

    OutputBuffer& out_;
    bool descriptions_;
    std::span<const CatalogueEntry> settings_;
    std::size_t next_ = 0;  // the setting whose cells come next in the row
};

// Writes the text as one CSV field, quoted where it needs to be.
void write_csv_field(OutputBuffer& out, std::string_view text) noexcept;

// What a column's cells hold: a number (bytes_read, a setting's value, which
// may be a negative count), empty where the image's layout does not print
// the setting; or text (the file name, a description, a SMART entry).
enum class CsvCell : bool { Number, Text };

// Calls visit(context, name, suffix, cell) for each column of the table, in
// order, with or without the descriptions: the column is named name followed
// by suffix ("led_blink_rate" and "_text", or "" for most). The header row is
// written from these, so whatever else is made from them (sql_schema.h)
// names the table's columns.
using CsvColumnVisitor = void (*)(void* context, std::string_view name, std::string_view suffix,
                                  CsvCell cell);
void for_each_csv_column(bool descriptions, CsvColumnVisitor visit, void* context) noexcept;

// The same with any callable taking (name, suffix, cell), such as a lambda.
template <typename Visit>
void for_each_csv_column(bool descriptions, Visit&& visit) noexcept {
    using Callable = std::remove_reference_t<Visit>;
    const CsvColumnVisitor call = [](void* context, std::string_view name, std::string_view suffix,
                                     CsvCell cell) { (*static_cast<Callable*>(context))(name, suffix, cell); };
    for_each_csv_column(descriptions, call, &visit);
}

}  // namespace velkan
