/*
 * Flattens a report into lists: a heading sets the current section or group, and each later
 * setting is stored with that context, so call order decides where it lands. Names and settings
 * are kept as views and pointers, which must outlive the record.
 */
#include "writers/recorded_report.h"

namespace velkan {

void RecordedReport::heading(const Heading& heading) {
    if (heading.level == HeadingLevel::Section) {
        sections.push_back(heading.title());
        section_keys.push_back(heading.key);
        // A group ends with its section; otherwise the new section's first settings would carry
        // the old group.
        group_ = {};
        group_key_ = {};
    } else {
        group_ = heading.name();
        group_key_ = heading.key;
    }
}

void RecordedReport::numeric_line(const Setting& setting, unsigned label_width,
                                  std::int32_t value) {
    enumerated_line(setting, label_width, value, nullptr);
}

void RecordedReport::enumerated_line(const Setting& setting, unsigned, std::int32_t value,
                                     const Description* description) {
    // Settings may precede any section, and back() on an empty vector is undefined.
    const bool in_section = !sections.empty();
    settings.push_back({in_section ? sections.back() : std::string_view{}, group_,
                        in_section ? section_keys.back() : std::string_view{}, group_key_, &setting,
                        value, description});
}

void RecordedReport::smart_attributes(std::span<const SmartAttribute> defined) {
    // Replaces an earlier table, unlike the lists above, which grow.
    smart.assign(defined.begin(), defined.end());
}

void RecordedReport::clear() noexcept {
    sections.clear();
    section_keys.clear();
    settings.clear();
    smart.clear();
    group_ = {};
    group_key_ = {};
}

}  // namespace velkan
