// The keys that name every setting and section: well formed, unique across
// both power-management layouts, and stable (the list in tests/golden/keys.txt
// is what scripts rely on; a rename shows up as a difference there).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "writers/recorded_report.h"
#include "model/catalogue.h"
#include "sections/sections.h"
#include "tests/support.h"

namespace velkan::test {
namespace {

// Layout 1 and layout 2 between them print every setting there is.
RecordedReport recorded(unsigned layout) {
    RecordedReport report;
    write_report(image_with({{1678, static_cast<std::uint8_t>(layout)}}), report);
    return report;
}

// "section_key group_key setting_key layouts" per setting, in catalogue order.
std::string key_listing() {
    std::string out;
    for (const CatalogueEntry& e : catalogue()) {
        out.append(e.section_key).append(" ");
        out.append(e.group_key.empty() ? "-" : e.group_key).append(" ");
        out.append(e.setting->key).append(" ");
        for (unsigned layout = 0; layout < kLayouts; ++layout)
            if (e.in_layout(layout)) out.append(std::to_string(layout));
        out.append("\n");
    }
    return out;
}

TEST(Keys, AreWellFormedAndUniqueAcrossLayouts) {
    std::map<std::string_view, const Setting*> owner;
    std::map<std::string_view, std::string_view> section_title;
    for (unsigned layout : {1u, 2u}) {
        const RecordedReport report = recorded(layout);
        ASSERT_EQ(report.sections.size(), report.section_keys.size());
        for (std::size_t i = 0; i < report.sections.size(); ++i) {
            const std::string_view key = report.section_keys[i];
            EXPECT_TRUE(is_key(key)) << report.sections[i];
            const auto [at, added] = section_title.emplace(key, report.sections[i]);
            EXPECT_TRUE(added || at->second == report.sections[i]) << "section key " << key;
        }
        for (const RecordedSetting& s : report.settings) {
            EXPECT_TRUE(is_key(s.setting->key)) << s.setting->label;
            const auto [at, added] = owner.emplace(s.setting->key, s.setting);
            EXPECT_TRUE(added || at->second == s.setting) << "setting key " << s.setting->key;
            // A section's key and a setting's key never coincide either.
            EXPECT_EQ(section_title.count(s.setting->key), 0u) << s.setting->key;
        }
    }
    EXPECT_EQ(owner.size(), 91u + 15u);
}

TEST(Keys, SensorsAreToldApartByTheirKeys) {
    const RecordedReport report = recorded(0);
    for (const RecordedSetting& s : report.settings) {
        if (s.group.empty()) continue;
        EXPECT_EQ(s.setting->key.substr(0, s.group_key.size() + 1), std::string(s.group_key) + "_")
            << s.setting->label;
    }
}

TEST(Keys, AreTheDocumentedOnes) {
    const std::string path = std::string(VELKAN_SOURCE_DIR) + "/tests/golden/keys.txt";
    const std::string actual = key_listing();
    if (std::getenv("VELKAN_UPDATE_GOLDEN") != nullptr) std::ofstream(path) << actual;
    EXPECT_EQ(actual, read_file(path));
}

// The catalogue holds each setting once, and a setting is in a layout exactly
// when that layout's report prints it.
TEST(Catalogue, MatchesWhatEachLayoutPrints) {
    EXPECT_EQ(catalogue().size(), 91u + 15u);
    for (unsigned value = 0; value < 16; ++value) {
        RecordedReport report;
        write_report(image_with({{1678, static_cast<std::uint8_t>(value)}}), report);
        std::set<const Setting*> printed;
        for (const RecordedSetting& s : report.settings) printed.insert(s.setting);
        for (const CatalogueEntry& e : catalogue())
            EXPECT_EQ(printed.count(e.setting) == 1, e.in_layout(layout_of(value)))
                << e.setting->key << " layout value " << value;
    }
    ASSERT_NE(find_setting("sensor_2_device_id"), nullptr);
    EXPECT_EQ(find_setting("sensor_2_device_id")->group, "Sensor 2");
    EXPECT_EQ(find_setting("no_such_key"), nullptr);
    EXPECT_EQ(layout_setting().setting->field.offset, 1678u);
}

TEST(Keys, TellWellFormedFromMalformed) {
    for (const char* good : {"led", "sensor_1_device_id", "w76b9_x", "a1"})
        EXPECT_TRUE(is_key(good)) << good;
    for (const char* bad : {"", "_led", "led_", "led__blink", "Led", "led-blink", "led blink"})
        EXPECT_FALSE(is_key(bad)) << bad;
}

}  // namespace
}  // namespace velkan::test
