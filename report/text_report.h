#pragma once

#include <cstddef>
#include <cstdio>
#include <string_view>

#include "report/report_stream.h"

namespace velkan {

// The plain-text report. Lines are assembled in a fixed buffer and handed to
// the stream in large writes; the driver's own messages go through text() so
// that the whole output keeps the order in which it was produced.
class TextReport final : public ReportStream {
public:
    explicit TextReport(std::FILE* out) noexcept : out_(out) {}
    TextReport(const TextReport&) = delete;
    TextReport& operator=(const TextReport&) = delete;

    void text(std::string_view s) noexcept;

    void heading(const Heading& heading) override;
    void numeric_line(const Setting& setting, unsigned label_width, std::int32_t value) override;
    void enumerated_line(const Setting& setting, unsigned label_width, std::int32_t value,
                         const Description* description) override;
    void smart_attributes(std::span<const SmartAttribute> defined) override;

    // Hands everything buffered to the stream and flushes it. Returns false
    // when any write so far has failed, including ones whose failure the
    // stream's final close would not report.
    bool flush() noexcept;

private:
    void label(const Setting& setting, unsigned label_width, std::int32_t value) noexcept;
    void put(char c) noexcept {
        if (used_ == sizeof buffer_) drain();
        buffer_[used_++] = c;
    }
    void drain() noexcept;

    std::FILE* out_;
    bool failed_ = false;
    std::size_t used_ = 0;
    char buffer_[16384];
};

}  // namespace velkan
