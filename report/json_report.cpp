#include "report/json_report.h"

#include <string>

namespace velkan {

using json = nlohmann::ordered_json;

void JsonReport::heading(const Heading& heading) {
    if (heading.level == HeadingLevel::Section) {
        sections_.push_back({{"title", std::string(heading.title())},
                             {"key", std::string(heading.key)},
                             {"settings", json::array()}});
        group_ = nullptr;
    } else {
        group_ = std::string(heading.name());
    }
}

json& JsonReport::setting(const Setting& setting, std::int32_t value) {
    if (sections_.empty())
        sections_.push_back({{"title", ""}, {"key", ""}, {"settings", json::array()}});
    json& settings = sections_.back()["settings"];
    settings.push_back({
        {"label", std::string(setting.label)},
        {"key", std::string(setting.key)},
        {"kind", setting.kind == Kind::Numeric ? "numeric" : "enumerated"},
        {"group", group_},
        {"offset", setting.field.offset},
        {"low_bit", setting.field.low_bit},
        {"high_bit", setting.field.high_bit()},
        // The field's bits as an unsigned number; value is the same bits as
        // the report prints them, negative for a 32-bit count of 2^31 or more.
        {"raw", static_cast<std::uint32_t>(value)},
        {"value", value},
        {"description", nullptr},
    });
    return settings.back();
}

void JsonReport::numeric_line(const Setting& s, unsigned, std::int32_t value) { setting(s, value); }

void JsonReport::enumerated_line(const Setting& s, unsigned, std::int32_t value,
                                 const Description* description) {
    json& entry = setting(s, value);
    if (description != nullptr) entry["description"] = std::string(description->text);
}

void JsonReport::smart_attributes(std::span<const SmartAttribute> defined) {
    json attributes = json::array();
    for (const SmartAttribute& a : defined)
        attributes.push_back({{"index", a.index},
                              {"attribute", a.attribute},
                              {"internal_id", a.internal_id},
                              {"threshold", a.threshold},
                              {"flag", a.flag}});
    smart_ = {{"default", defined.empty()}, {"attributes", std::move(attributes)}};
}

}  // namespace velkan
