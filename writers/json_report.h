#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "model/catalogue.h"
#include "model/cdu_image.h"
#include "writers/json_names.h"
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

struct JsonTemplate;

// Writes one JSON document per image through the writer: the file, the
// bytes read, the load messages, every section with its settings, and the
// SMART table.
//
// The sections are the same for every image of one power-management layout
// but for the settings' values, so the first image of a layout records that
// layout's sections once, as a template (JsonTemplate, json_report.cpp),
// with the text of every value of every setting of one byte made along with
// it; the sections of every image are then the template's text and the
// values' texts copied in turn into the writer's buffer. The head of the
// document and the SMART table are written by the writer itself.
//
// The writer's buffer, when it has one, holds JsonWriter::kBufferSize bytes.
class JsonReport {
public:
    explicit JsonReport(JsonWriter& out) noexcept : out_(out) {}
    JsonReport(const JsonReport&) = delete;
    JsonReport& operator=(const JsonReport&) = delete;
    ~JsonReport();

    void write(const JsonImageInfo& about, const CduImage& image) noexcept;

private:
    JsonWriter& out_;
    // Made with the writer's layout when the first image of each
    // power-management layout comes.
    JsonTemplate* templates_[kLayouts] = {};
};

}  // namespace velkan
