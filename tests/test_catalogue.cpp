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

// What the programs that walk the catalogue rely on: every report prints its
// settings in the catalogue's order, whatever the layout value and the other
// bytes; each section's settings stand together; layout 2's own settings
// follow the layout version.
TEST(Catalogue, EveryReportPrintsItsSettingsInItsOrder) {
    for (unsigned value = 0; value < 16; ++value) {
        for (const std::uint8_t fill : {0x00, 0xFF, 0x5A}) {
            CduImage image;
            image.fill(fill);
            image[1678] = static_cast<std::uint8_t>((fill & 0xF0) | value);
            RecordedReport report;
            write_report(image, report);
            ASSERT_EQ(image_layout(image), layout_of(value));
            CataloguePlace place;
            std::size_t printed = 0;
            for (const RecordedSetting& s : report.settings) {
                const std::size_t at = place.next(*s.setting);
                EXPECT_EQ(catalogue()[at].section_key, s.section_key) << s.setting->key;
                EXPECT_EQ(catalogue()[at].group_key, s.group_key) << s.setting->key;
                ++printed;
            }
            std::size_t in_layout = 0;
            for (const CatalogueEntry& e : catalogue()) in_layout += e.in_layout(layout_of(value));
            EXPECT_EQ(printed, in_layout) << "layout value " << value;
        }
    }
    const std::span<const CatalogueEntry> all = catalogue();
    EXPECT_EQ(all[3].setting->key, "power_management_version");
    EXPECT_EQ(all[4].setting->key, "active_state_power_mode");
    EXPECT_EQ(all[20].setting->key, "ps1_support");
    EXPECT_EQ(all.back().setting->key, "eol_threshold_2_behavior");
}

TEST(Catalogue, SectionsAreTheRunsOfItsEntriesInReportOrder) {
    RecordedReport report;
    write_report(image_with({{1678, 1}}), report);
    std::vector<std::string_view> keys, titles;
    std::size_t entries = 0;
    for (const CatalogueSection& section : catalogue_sections()) {
        keys.push_back(section.key);
        titles.push_back(section.title);
        ASSERT_FALSE(section.entries.empty()) << section.key;
        EXPECT_EQ(section.entries.data(), catalogue().data() + entries) << section.key;
        for (const CatalogueEntry& e : section.entries) {
            EXPECT_EQ(e.section_key, section.key) << e.setting->key;
            EXPECT_EQ(e.section, section.title) << e.setting->key;
        }
        entries += section.entries.size();
    }
    EXPECT_EQ(entries, catalogue().size());
    // Layout 1 prints every section there is, in this order.
    EXPECT_EQ(keys, report.section_keys);
    EXPECT_EQ(titles, report.sections);
}

// The range a label states at its end, which a numeric row must carry (a
// table whose row lacks it, or carries another, does not compile).
TEST(StatedRanges, TwoNumbersJoinedByAHyphenAtTheEnd) {
    struct Case {
        const char* label;
        ValueRange range;
    };
    const Case cases[] = {
        {"Average Power Level 0-100", value_range(0, 100)},
        {"Level 5-7", value_range(5, 7)},
        {"Level 0-4294967295", {}},  // more digits than a range may have
        {"Dynamic Read Scrub End Range1", {}},
        {"Level 0-100 percent", {}},
        {"Level -100", {}},
        {"Level 0-", {}},
        {"Level 0_100", {}},
        {"0-100", {}},  // no words before it
        {"Level 10-5", value_range(10, 5)},  // stated, and refused by numeric()
    };
    for (const Case& c : cases) EXPECT_EQ(stated_range(c.label), c.range) << c.label;
    const Setting& level = *find_setting("average_power_level")->setting;
    EXPECT_EQ(level.range, value_range(0, 100));
    EXPECT_FALSE(find_setting("auto_slumber_timer")->setting->range.bounded);
}

TEST(Keys, TellWellFormedFromMalformed) {
    for (const char* good : {"led", "sensor_1_device_id", "w76b9_x", "a1"})
        EXPECT_TRUE(is_key(good)) << good;
    for (const char* bad : {"", "_led", "led_", "led__blink", "Led", "led-blink", "led blink"})
        EXPECT_FALSE(is_key(bad)) << bad;
}

}  // namespace
}  // namespace velkan::test
