#pragma once

#include <cstddef>
#include <cstdio>
#include <string_view>

#include "writers/output_buffer.h"
#include "model/report_stream.h"

namespace velkan {

// The plain-text report. Lines are assembled in place in a fixed buffer that
// is handed to the stream in large writes; the driver's own messages go
// through text() so that the whole output keeps the order it was produced in.
class TextReport final : public ReportStream {
public:
    constexpr explicit TextReport(std::FILE* out) noexcept : buffer_(out) {}
    TextReport(const TextReport&) = delete;
    TextReport& operator=(const TextReport&) = delete;

    void text(std::string_view s) noexcept;

    // Forgets everything buffered and writes to out from now on.
    void restart(std::FILE* out) noexcept { buffer_.restart(out); }

    void heading(const Heading& heading) override;
    void numeric_line(const Setting& setting, unsigned label_width, std::int32_t value) override;
    void enumerated_line(const Setting& setting, unsigned label_width, std::int32_t value,
                         const Description* description) override;
    void smart_attributes(std::span<const SmartAttribute> defined) override;

    // Hands everything buffered to the stream. Returns false when any write
    // so far came up short; the stream's own buffer is left to its close.
    bool flush() noexcept { return buffer_.flush(); }

private:
    // Room for the longest line any table can hold (the tables are checked
    // against these limits when they are built).
    static constexpr std::size_t kMaxLine =
        kMaxLabelWidth + 2 + 11 + 2 + kMaxDescription + 2;

    char* reserve() noexcept { return buffer_.claim(kMaxLine); }
    void commit(const char* end) noexcept { buffer_.commit(end); }
    char* label(char* p, const Setting& setting, unsigned label_width, std::int32_t value) noexcept;

    OutputBuffer<16384> buffer_;
};

}  // namespace velkan
