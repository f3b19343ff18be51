#pragma once

// velkan-json's compact document of one image: only what differs from image
// to image, for fleets. The labels, kinds, fields and descriptions that are
// the same in every image are left out; the catalogue document
// (json_catalogue.h) has them, once, by key.
//
//   {"format_version": 1, "file": "a.bin", "bytes_read": 3584, "layout": 1,
//    "settings": {"led_blink_rate": 1, ..., "max_lba_count_512": 4294967295},
//    "smart": [[0, 241, 12, 0, 50], ...],
//    "reserved": [{"offset": 1542, "bits": 12}, ...]}
//
// "layout" is the power-management layout whose settings the report prints
// (0, 1 or 2; a power_management_version of any other value prints those of
// 0). "settings" holds each of them, in report order, by its key, with its
// raw bits as an unsigned number (a 32-bit count that velkan-json's full
// document gives as a negative "value" is its two's complement here).
// "smart" lists the defined entries of the SMART table in index order, each
// as [index, attribute, internal id, threshold, flag]; [] when the table is
// at its default. "reserved" lists, by offset, each byte that the layout's
// settings read in part and that has bits set outside them, with those bits
// (as velkan-check's reserved-bits findings tell them); usually [].
//
// The load messages are left out: they follow from bytes_read (fewer than
// 2048 bytes: both; fewer than 3584: the second).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "model/catalogue.h"
#include "model/cdu_image.h"
#include "model/report_stream.h"
#include "writers/json_writer.h"

namespace velkan {

// Writes one compact document per image through the writer, as the section
// decoders report the image, with the reserved bits of the report's
// catalogue (report_read_bytes). Allocates nothing and needs nothing from
// the C++ runtime library.
class JsonCompactReport final : public ReportStream {
public:
    explicit JsonCompactReport(JsonWriter& out) noexcept;
    JsonCompactReport(const JsonCompactReport&) = delete;
    JsonCompactReport& operator=(const JsonCompactReport&) = delete;

    // The image's document, its newline included.
    void write(std::string_view file, std::size_t bytes_read, const CduImage& image) noexcept;

    void heading(const Heading&) override {}
    void numeric_line(const Setting& setting, unsigned label_width, std::int32_t value) override;
    void enumerated_line(const Setting& setting, unsigned label_width, std::int32_t value,
                         const Description* description) override;
    // The decoders' last call: closes the settings, then the SMART table and
    // the reserved bits.
    void smart_attributes(std::span<const SmartAttribute> defined) override;

private:
    void setting(const Setting& setting, std::int32_t value) noexcept;

    JsonWriter& out_;
    const ReadBytes& read_;
    const CduImage* image_ = nullptr;
    unsigned layout_ = 0;
};

}  // namespace velkan
