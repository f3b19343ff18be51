// The keys that name every setting and section: well formed, unique across
// both power-management layouts, and stable (the list in tests/golden/keys.txt
// is what scripts rely on; a rename shows up as a difference there).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "writers/recorded_report.h"
#include "model/catalogue.h"
#include "sections/catalogue.h"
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

// The report's catalogue is made while compiling; the programs reach that
// same one.
static_assert(kReportCatalogue.entries().size() == 91 + 15);
static_assert(kReportCatalogue.layout_entry().setting->field.offset == 1678);
static_assert(kReportReadBytes.mask(1)[1672] == 0x33);

TEST(Catalogue, TheProgramsReachTheOneMadeWhileCompiling) {
    EXPECT_EQ(&report_catalogue(), &kReportCatalogue);
    EXPECT_EQ(&report_read_bytes(), &kReportReadBytes);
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

// The bits each layout reads in bytes that more than one setting, section or
// layout shares, and in bytes read whole or not at all; the bytes read in
// part are those where the layout may hold reserved bits.
struct MaskCase {
    unsigned offset;
    std::uint8_t mask[kLayouts];
};

TEST(Catalogue, ReadMaskFollowsTheLayout) {
    const MaskCase cases[] = {
        {0, {0x00, 0x00, 0x00}},    {1362, {0x01, 0x01, 0x01}}, {1542, {0x33, 0x33, 0x33}},
        {1603, {0x3C, 0x3C, 0x3C}}, {1604, {0xFC, 0xFC, 0xFF}}, {1625, {0x00, 0x00, 0x00}},
        {1637, {0x60, 0x60, 0x60}}, {1664, {0x00, 0x0F, 0xFF}}, {1665, {0x00, 0xFF, 0x3F}},
        {1671, {0x00, 0x0F, 0x0F}}, {1672, {0x00, 0x33, 0xFF}}, {1674, {0x00, 0x00, 0x0F}},
        {1678, {0x0F, 0x0F, 0x0F}}, {1719, {0xFF, 0xFF, 0xFF}}, {1796, {0xFF, 0xFF, 0xFF}},
        {1915, {0xFF, 0xFF, 0xFF}}, {1916, {0x00, 0x00, 0x00}}, {2319, {0xF0, 0xF0, 0xF0}},
    };
    for (unsigned layout = 0; layout < kLayouts; ++layout) {
        const ReadMask& mask = layout_read_mask(layout);
        const std::span<const std::uint16_t> partly = partly_read_bytes(layout);
        for (const MaskCase& c : cases) {
            EXPECT_EQ(mask[c.offset], c.mask[layout]) << "byte " << c.offset << " layout " << layout;
            const bool in_part = c.mask[layout] != 0 && c.mask[layout] != 0xFF;
            EXPECT_EQ(std::count(partly.begin(), partly.end(), c.offset), in_part ? 1 : 0)
                << "byte " << c.offset << " layout " << layout;
        }
        EXPECT_TRUE(std::is_sorted(partly.begin(), partly.end())) << "layout " << layout;
    }
}

// The bytes a field spans and the bits it reads in each, for each form a
// table row takes.
TEST(Fields, GiveTheirBytesAndTheBitsTheyReadInEach) {
    struct Case {
        Field field;
        unsigned byte_count;
        std::uint8_t mask;
        std::uint32_t value_mask;
    };
    const Case cases[] = {
        {bit(1542, 0), 1, 0x01, 0x01},        {bit(1542, 7), 1, 0x80, 0x01},
        {bits(1542, 4, 5), 1, 0x30, 0x03},    {bits(1664, 4, 7), 1, 0xF0, 0x0F},
        {whole_byte(1672), 1, 0xFF, 0xFF},    {word32(1716), 4, 0xFF, 0xFFFFFFFF},
        {word32(kImageSize - 4), 4, 0xFF, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.field.byte_count(), c.byte_count) << c.field.offset << " bit " << +c.field.low_bit;
        EXPECT_EQ(c.field.mask(), c.mask) << c.field.offset << " bit " << +c.field.low_bit;
        EXPECT_EQ(c.field.value_mask(), c.value_mask) << c.field.offset << " bit " << +c.field.low_bit;
        EXPECT_EQ(field_max(c.field), c.value_mask) << c.field.offset << " bit " << +c.field.low_bit;
    }
}

// A catalogue is taken from the decoder it is handed: here one that prints
// a byte's low bits in every layout, its high bits in layout 2 only, and a
// word in layout 1 only, between them.
void write_small_report(const CduImage& image, ReportStream& out) {
    static constexpr Setting kVersion[] = {
        numeric("Version", "power_management_version", kPmVersionField)};
    static constexpr Setting kLow[] = {numeric("Low", "low", bits(10, 0, 1))};
    static constexpr Setting kWord[] = {numeric("Word", "word", word32(20))};
    static constexpr Setting kHigh[] = {numeric("High", "high", bits(10, 4, 7))};
    out.heading({"\nSmall\n", "small"});
    write_table(image, {kLabelWidth, kVersion}, out);
    write_table(image, {kLabelWidth, kLow}, out);
    if (pm_version(image) == PmVersion::V1) write_table(image, {kLabelWidth, kWord}, out);
    if (pm_version(image) == PmVersion::V2) write_table(image, {kLabelWidth, kHigh}, out);
}

TEST(Catalogue, IsTakenFromTheDecoderItIsHanded) {
    const Catalogue small(write_small_report);
    std::string listing;
    for (const CatalogueEntry& e : small.entries()) {
        listing.append(e.section_key).append(" ").append(e.setting->key).append(" ");
        for (unsigned layout = 0; layout < kLayouts; ++layout)
            if (e.in_layout(layout)) listing.append(std::to_string(layout));
        listing.append("\n");
    }
    // Layout 2's own setting stands right after the one its report prints
    // before it, ahead of layout 1's.
    EXPECT_EQ(listing, "small power_management_version 012\nsmall low 012\nsmall high 2\nsmall word 1\n");
    ASSERT_EQ(small.sections().size(), 1u);
    EXPECT_EQ(small.sections()[0].entries.size(), 4u);
    EXPECT_EQ(&small.layout_entry(), small.find("power_management_version"));
    EXPECT_EQ(small.find("word"), &small.entries()[3]);
    EXPECT_EQ(small.find("sata_speed"), nullptr);

    const ReadBytes read(small);
    const std::uint8_t byte_10[kLayouts] = {0x03, 0x03, 0xF3};
    const std::uint8_t word[kLayouts] = {0x00, 0xFF, 0x00};
    for (unsigned layout = 0; layout < kLayouts; ++layout) {
        const ReadMask& mask = read.mask(layout);
        EXPECT_EQ(mask[10], byte_10[layout]) << "layout " << layout;
        for (unsigned at = 20; at < 24; ++at) EXPECT_EQ(mask[at], word[layout]) << at;
        EXPECT_EQ(mask[1678], 0x0F);
        EXPECT_EQ(mask[kSmartTableOffset], 0xFF);
        EXPECT_EQ(mask[kSmartTableOffset + kSmartEntries * kSmartEntrySize], 0x00);
        const std::vector<std::uint16_t> partly(read.partly_read(layout).begin(),
                                                read.partly_read(layout).end());
        EXPECT_EQ(partly, (std::vector<std::uint16_t>{10, 1678})) << "layout " << layout;
    }
}

// Layouts that print two settings in opposite orders: layout 1 "low" then
// "high", layout 2 "high" then "low". The catalogue cannot order them, and
// stops the program rather than leave one out; so it does when only the
// second layout's report finds the disagreement, after both are entered.
void write_disagreeing_report(const CduImage& image, ReportStream& out) {
    static constexpr Setting kVersion[] = {
        numeric("Version", "power_management_version", kPmVersionField)};
    static constexpr Setting kLow[] = {numeric("Low", "low", bits(10, 0, 1))};
    static constexpr Setting kHigh[] = {numeric("High", "high", bits(10, 4, 7))};
    out.heading({"\nSmall\n", "small"});
    write_table(image, {kLabelWidth, kVersion}, out);
    const bool high_first = pm_version(image) == PmVersion::V2;
    write_table(image, {kLabelWidth, high_first ? kHigh : kLow}, out);
    write_table(image, {kLabelWidth, high_first ? kLow : kHigh}, out);
}

TEST(CatalogueDeathTest, LayoutsThatDisagreeOnTheOrderStopTheProgram) {
    EXPECT_DEATH(Catalogue{write_disagreeing_report}, "velkan: the layouts print low in different places");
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
