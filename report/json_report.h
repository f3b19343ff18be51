#pragma once

#include <nlohmann/json.hpp>

#include "report/report_stream.h"

namespace velkan {

// Builds the report's sections, settings and SMART table as JSON values.
class JsonReport final : public ReportStream {
public:
    void heading(const Heading& heading) override;
    void numeric_line(const Setting& setting, unsigned label_width, std::int32_t value) override;
    void enumerated_line(const Setting& setting, unsigned label_width, std::int32_t value,
                         const Description* description) override;
    void smart_attributes(std::span<const SmartAttribute> defined) override;

    // [{"title": ..., "key": ..., "settings": [...]}, ...]
    const nlohmann::ordered_json& sections() const { return sections_; }
    // {"default": ..., "attributes": [...]}
    const nlohmann::ordered_json& smart() const { return smart_; }

private:
    nlohmann::ordered_json& setting(const Setting& setting, std::int32_t value);

    nlohmann::ordered_json sections_ = nlohmann::ordered_json::array();
    nlohmann::ordered_json smart_ = nlohmann::ordered_json::object();
    nlohmann::ordered_json group_;  // null outside a group
};

}  // namespace velkan
