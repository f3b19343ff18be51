#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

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

// Writes one JSON document per image: the file, the bytes read, the load
// messages, every section with its settings, and the SMART table.
//
// The sections are the same for every image of one power-management
// layout but for the settings' values, so the first image of a layout runs
// the section decoders once to lay out that layout's document with a hole
// for each value; every image after that only fills the holes. The text for
// a value (its number, raw bits and description) is kept once made, and the
// writer hands the laid-out and kept text to its stream from where it lies,
// so a fleet of images costs little more than reading them.
class JsonReport {
public:
    explicit JsonReport(JsonWriter& out) noexcept : out_(out) {}
    JsonReport(const JsonReport&) = delete;
    JsonReport& operator=(const JsonReport&) = delete;

    void write(const JsonImageInfo& about, const CduImage& image) noexcept;

private:
    JsonWriter& out_;
};

}  // namespace velkan
