/*
 * Keeps a report as data: headings set the current section and group, and each setting line is
 * stored with both.
 */
#include "report/recorded_report.h"

namespace velkan {

void RecordedReport::heading(const Heading& heading) {
    if (heading.level == HeadingLevel::Section) {
        sections.push_back(heading.title());
        // Settings that come before the new section's first group must not carry the previous
        // section's group.
        group_ = {};
    } else {
        group_ = heading.name();
    }
}

void RecordedReport::numeric_line(const Setting& setting, unsigned label_width,
                                  std::int32_t value) {
    enumerated_line(setting, label_width, value, nullptr);
}

void RecordedReport::enumerated_line(const Setting& setting, unsigned, std::int32_t value,
                                     const Description* description) {
    // The setting is kept by address, so it must outlive this record.
    settings.push_back({sections.empty() ? std::string_view{} : sections.back(), group_, &setting,
                        value, description});
}

void RecordedReport::smart_attributes(std::span<const SmartAttribute> defined) {
    smart.assign(defined.begin(), defined.end());
}

}  // namespace velkan
