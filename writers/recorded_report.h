#pragma once

#include <string_view>
#include <vector>

#include "model/report_stream.h"

namespace velkan {

// One setting as a decoder reported it, with the section (and group, such as
// "Sensor 1") it appeared under.
struct RecordedSetting {
    std::string_view section;
    std::string_view group;  // empty outside a group
    std::string_view section_key;
    std::string_view group_key;  // empty outside a group
    const Setting* setting;
    std::int32_t value;
    const Description* description;  // nullptr when the value has none
};

// Keeps everything a report holds, in report order, for programs that work
// on the settings rather than on text.
class RecordedReport final : public ReportStream {
public:
    void heading(const Heading& heading) override;
    void numeric_line(const Setting& setting, unsigned label_width, std::int32_t value) override;
    void enumerated_line(const Setting& setting, unsigned label_width, std::int32_t value,
                         const Description* description) override;
    void smart_attributes(std::span<const SmartAttribute> defined) override;

    // Forgets everything recorded, keeping the memory for the next report.
    void clear() noexcept;

    std::vector<std::string_view> sections;      // section titles in order
    std::vector<std::string_view> section_keys;  // their keys, in the same order
    std::vector<RecordedSetting> settings;
    std::vector<SmartAttribute> smart;       // the defined entries, by index

private:
    std::string_view group_;
    std::string_view group_key_;
};

}  // namespace velkan
