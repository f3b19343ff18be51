#pragma once

#include <cstddef>
#include <cstdint>

#include "model/catalogue.h"
#include "model/cdu_image.h"
#include "writers/heap_array.h"
#include "writers/json_document.h"
#include "writers/json_writer.h"

namespace velkan {

// The sections of every image of one power-management layout, recorded from
// the plain writer (JsonSections) with the values left out: the text of the
// value of "sections" is the recorded text with each setting's value put in
// its place. The value of a setting of one byte is taken from texts the
// plain writer wrote for its values when the layout was recorded; that of a
// 32-bit word is written by the plain writer, taken to where the setting
// stands. What it writes is the plain writer's text, byte for byte, for any
// image of the layout (the tests hold it to that).
class JsonTemplate {
public:
    JsonTemplate() noexcept = default;
    JsonTemplate(const JsonTemplate&) = delete;
    JsonTemplate& operator=(const JsonTemplate&) = delete;

    // Records the sections of the power-management layout (0, 1 or 2) as a
    // writer of this layout lays them out, from the decoder's report of an
    // image of that layout. False when the memory runs out.
    bool record(JsonWriter::Layout layout, unsigned pm_layout, ReportDecoder decoder = write_report) noexcept;

    // The document of an image of the layout after its head, through the
    // writer, which stands where write_json_head leaves it: the sections,
    // then the SMART table (by the plain writer). write_json_end ends it.
    void write(JsonWriter& out, const CduImage& image) const noexcept;

private:
    // A text of a value, in values_. One of up to kCell bytes stands at the
    // start of kCell bytes of its own, which are copied whole.
    struct ValueText {
        std::uint32_t at;
        std::uint32_t size;
    };
    static constexpr std::size_t kCell = 64;

    // Where a setting's value goes, and how to read it.
    struct Slot {
        std::uint16_t offset;       // the field
        std::uint8_t shift;
        std::uint8_t mask;          // 0 for a 32-bit word
        std::uint32_t texts;        // for a field of one byte: where in texts_ its values' texts begin
        std::uint32_t fixed_at;     // the text after the value, in text_
        std::uint32_t fixed_size;
        const Setting* setting;
        JsonWriter::Place place;    // where the writer stands at the value
    };
    class Recorder;

    // Keeps the text the plain writer writes for the value at the place;
    // false when the memory runs out.
    bool keep_value(JsonWriter& values, const JsonWriter::Place& place, std::uint32_t value,
                    const Description* description) noexcept;
    bool keep_value_texts() noexcept;
    void write_long(JsonWriter& out, const ValueText& value, const Slot& slot) const noexcept;

    JsonWriter::Layout layout_ = JsonWriter::Layout::Compact;
    HeapArray<char> text_;      // the recording, from the head the plain writer wrote
    std::uint32_t first_at_ = 0, first_size_ = 0;  // the text before the first value
    HeapArray<Slot> slots_;
    HeapArray<char> values_;
    HeapArray<ValueText> texts_;
};

// Writes one velkan-json document per image through the writer: the same
// bytes as write_json_document, faster when many images come. The first
// image of each power-management layout is written by the plain writer;
// when a second one comes, the layout's sections are recorded
// (JsonTemplate), and the sections of it and of every later image of the
// layout are the recording's. Where the memory for a recording cannot be
// had, the plain writer goes on writing the layout's images.
class JsonReport {
public:
    explicit JsonReport(JsonWriter& out) noexcept : out_(out) {}
    JsonReport(const JsonReport&) = delete;
    JsonReport& operator=(const JsonReport&) = delete;

    void write(const JsonImageInfo& about, const CduImage& image) noexcept;

private:
    enum class Recording : std::uint8_t { NotYet, Made, Failed };

    JsonWriter& out_;
    // For each layout: its recording, and whether it has been made.
    JsonTemplate templates_[kLayouts];
    Recording recording_[kLayouts] = {};
    bool seen_[kLayouts] = {};  // whether an image of the layout has been written
};

}  // namespace velkan
