#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "writers/output_buffer.h"
#include "model/report_stream.h"

namespace velkan {

// The plain-text report. Lines are assembled in place in a buffer that is
// written to a file descriptor in large writes (or appended to a string);
// the driver's own messages go through text() so that the whole output
// keeps the order it was produced in.
class TextReport final : public ReportStream {
public:
    explicit TextReport(int fd) noexcept { start(fd); }
    // Appends to the string (see OutputBuffer).
    explicit TextReport(std::string& text) : buffer_(text) {}
    TextReport(const TextReport&) = delete;
    TextReport& operator=(const TextReport&) = delete;

    void text(std::string_view s) noexcept;

    // Forgets everything buffered and writes to fd from now on.
    void start(int fd) noexcept { buffer_.start(fd, storage_, sizeof storage_); }

    void heading(const Heading& heading) override;
    void numeric_line(const Setting& setting, unsigned label_width, std::int32_t value) override;
    void enumerated_line(const Setting& setting, unsigned label_width, std::int32_t value,
                         const Description* description) override;
    void smart_attributes(std::span<const SmartAttribute> defined) override;

    // Writes out everything buffered. Returns false when any of the text was
    // lost; error() is then the errno of the write that failed.
    bool flush() noexcept { return buffer_.flush(); }
    int error() const noexcept { return buffer_.error(); }

private:
    // Room for the longest line any table can hold (the tables are checked
    // against these limits when they are built).
    static constexpr std::size_t kMaxLine =
        kMaxLabelWidth + 2 + 11 + 2 + kMaxDescription + 2;

    char* reserve() noexcept { return buffer_.claim(kMaxLine); }
    void commit(char* end) noexcept { buffer_.commit(end); }
    char* label(char* p, const Setting& setting, unsigned label_width, std::int32_t value) noexcept;

    OutputBuffer buffer_;
    char storage_[16384];  // the buffer's memory, for a file descriptor
};

}  // namespace velkan
