#pragma once

// velkan-json's document of one image, written plainly: the head, the
// sections as the decoders write them, the SMART table. This is what the
// document is; JsonReport (json_report.h) writes the same bytes faster for
// many images, from a recording of this writer's text.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "model/cdu_image.h"
#include "model/report.h"
#include "model/report_stream.h"
#include "writers/json_writer.h"

namespace velkan {

// What the document says of the file besides its settings.
struct JsonImageInfo {
    std::string_view file;
    std::size_t bytes_read;
    // The load messages as the loader gives them: each may end in its
    // newline, which the document leaves out, and empty ones are skipped.
    std::span<const std::string_view> messages;
};

// The head of the document: its opening, the format version, the file, the
// bytes read, the load messages, and the name of "sections", whose value
// comes next.
void write_json_head(JsonWriter& out, const JsonImageInfo& about) noexcept;

// The value of "sections", then the SMART table, as the section decoders
// write them: each section an object with its title, key and settings, each
// setting an object with its label, key, kind, group, field, value, raw bits
// and description. smart_attributes, which the decoders call last, closes
// the sections and writes the SMART table.
class JsonSections final : public ReportStream {
public:
    explicit JsonSections(JsonWriter& out) noexcept : out_(out) {}

    void heading(const Heading& heading) override;
    void numeric_line(const Setting& setting, unsigned label_width, std::int32_t value) override;
    void enumerated_line(const Setting& setting, unsigned label_width, std::int32_t value,
                         const Description* description) override;
    void smart_attributes(std::span<const SmartAttribute> defined) override;

    // A setting's object in three parts: its opening with the members that
    // are the same in every image, the members of its value, and its end.
    void begin_setting(const Setting& setting) noexcept;
    static void write_value(JsonWriter& out, std::int32_t value, const Description* description) noexcept;
    void end_setting() noexcept { out_.end_object(); }
    // Closes the last section and the array of the sections.
    void end_sections() noexcept;
    // The SMART table: whether it is at its default, and its defined entries.
    static void write_smart(JsonWriter& out, std::span<const SmartAttribute> defined) noexcept;

private:
    void open_sections() noexcept;

    JsonWriter& out_;
    std::string_view group_;  // the group of the settings that follow, if any
    bool sections_open_ = false;
    bool in_section_ = false;
};

// The end of the document: its closing brace and the newline after it.
void write_json_end(JsonWriter& out) noexcept;

// What writes the sections of a document: write_report, the decoders of
// every section in order, or another function that reports an image the
// same way (reading each setting with write_table and ending with the SMART
// table), as the tests do for tables larger than the real ones.
using ReportDecoder = void (*)(const CduImage& image, ReportStream& out);

// The whole document: the head, the report through JsonSections, the end.
void write_json_document(JsonWriter& out, const JsonImageInfo& about, const CduImage& image,
                         ReportDecoder decoder = write_report) noexcept;

}  // namespace velkan
