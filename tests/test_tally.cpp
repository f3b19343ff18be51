// The tally of many images, in memory: what is counted, in which order it is
// listed, and its text and JSON forms.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "diff/compare.h"
#include "diff/diff_text.h"
#include "diff/tally.h"
#include "sections/sections.h"
#include "writers/recorded_report.h"
#include "tests/support.h"

namespace velkan::test {
namespace {

// Images added to a tally with their names and lengths.
class Tallied {
public:
    explicit Tallied(UnreadBytes unread = UnreadBytes::Ignored) : tally(unread) {}
    void add(const std::string& name, const CduImage& image, std::size_t bytes_read = kImageSize) {
        names_.push_back(name);
        bytes_read_.push_back(bytes_read);
        tally.add(image, bytes_read);
    }
    std::string text() const { return tally_text(tally, views()); }
    std::string json() const {
        std::vector<TalliedImage> images;
        for (std::size_t i = 0; i < names_.size(); ++i) images.push_back({names_[i], bytes_read_[i]});
        return tally_json(tally, images);
    }

    Tally tally;

private:
    std::vector<std::string_view> views() const {
        return std::vector<std::string_view>(names_.begin(), names_.end());
    }
    std::vector<std::string> names_;
    std::vector<std::size_t> bytes_read_;
};

// "i0", "i1", ...
std::string numbered(std::size_t i) {
    std::string name = "i";
    name += std::to_string(i);
    return name;
}

// The LED blink rate (bits 4-5 of byte 1542): 0 is 250ms, 1 500ms, 2 and 3
// have no description.
CduImage blink(std::uint8_t rate) { return image_with({{1542, static_cast<std::uint8_t>(rate << 4)}}); }

TEST(Tally, EqualImagesHaveNoDifferenceAndNoText) {
    Tallied t;
    const CduImage image = image_with({{1678, 1}, {1542, 0x10}, {entry(3), 0xC2}});
    for (const char* name : {"a", "b", "c"}) t.add(name, image);
    EXPECT_EQ(t.tally.images(), 3u);
    EXPECT_FALSE(t.tally.any());
    EXPECT_EQ(t.text(), "");
}

// Most common first, ties in the order of first appearance; every value but
// the first names its images.
TEST(Tally, ValuesByCountThenFirstAppearance) {
    Tallied t;
    const std::uint8_t rates[] = {1, 0, 2, 0, 1, 3};
    for (std::size_t i = 0; i < std::size(rates); ++i) t.add(numbered(i), blink(rates[i]));
    EXPECT_TRUE(t.tally.any());
    EXPECT_EQ(t.text(),
              "[Led Settings] LED Blink Rate: 4 values in 6 images\n"
              "  1 (500ms): 2 images\n"
              "  0 (250ms): 2 images: i1, i3\n"
              "  2: 1 image: i2\n"
              "  3: 1 image: i5\n");
}

TEST(Tally, TenImagesAreNamedThenHowManyMore) {
    Tallied t;
    for (int i = 0; i < 25; ++i) t.add(numbered(i), blink(i < 12 ? 0 : 1));
    EXPECT_EQ(t.text(),
              "[Led Settings] LED Blink Rate: 2 values in 25 images\n"
              "  1 (500ms): 13 images\n"
              "  0 (250ms): 12 images: i0, i1, i2, i3, i4, i5, i6, i7, i8, i9 and 2 more\n");
}

TEST(Tally, BytesReadComeFirstAndSmartEntriesLast) {
    Tallied t;
    t.add("a", blink(0));
    t.add("b", image_with({{1542, 0x30}, {entry(29), 0xC2}, {entry(29) + 2, 50}}), 2048);
    t.add("c", image_with({{entry(0), 0xF1}, {entry(0) + 1, 0x0C}, {entry(0) + 3, 0x32}}), 2048);
    EXPECT_EQ(t.text(),
              "[Image] bytes read: 2 values in 3 images\n"
              "  2048: 2 images\n"
              "  3584: 1 image: a\n"
              "[Led Settings] LED Blink Rate: 2 values in 3 images\n"
              "  0 (250ms): 2 images\n"
              "  3: 1 image: b\n"
              "[SMART] 00: 2 values in 3 images\n"
              "  empty: 2 images\n"
              "  0xf1 0x0c 0 0x32: 1 image: c\n"
              "[SMART] 29: 2 values in 3 images\n"
              "  empty: 2 images\n"
              "  0xc2 0x00 50 0x00: 1 image: b\n");
}

// The lines of the block that opens with this heading (without ": "), or
// nothing.
std::vector<std::string> block(const std::string& text, const std::string& heading) {
    std::vector<std::string> lines;
    bool in = false;
    for (const std::string& l : split_lines(text)) {
        if (l.rfind("[", 0) == 0) in = l.rfind(heading + ": ", 0) == 0;
        if (in) lines.push_back(l);
    }
    return lines;
}

TEST(Tally, ASettingAnImageDoesNotPrintIsAbsentThere) {
    Tallied t;
    t.add("v1", image_with({{1678, 1}}));
    t.add("v2", image_with({{1678, 2}, {1664, 1}}));
    t.add("v1-too", image_with({{1678, 1}, {1672, 0x80}}));
    const std::string text = t.text();
    EXPECT_EQ(block(text, "[Power Managment Settings] Active State Power Mode"),
              (std::vector<std::string>{
                  "[Power Managment Settings] Active State Power Mode: 2 values in 3 images",
                  "  absent: 2 images", "  1 (PS0): 1 image: v2"}));
    EXPECT_EQ(block(text, "[Power Managment Settings] PS1 Support"),
              (std::vector<std::string>{"[Power Managment Settings] PS1 Support: 2 values in 3 images",
                                        "  0 (Default): 2 images", "  absent: 1 image: v2"}));
}

// Every layout's settings stand where its own report prints them: listed for
// two images, they come in the order the two-image comparison lists them.
TEST(Tally, SettingsComeInReportOrder) {
    const CduImage images[] = {image_with({{1678, 1}, {1542, 0x10}, {2313, 4}}),
                               image_with({{1678, 2}, {1688, 2}})};
    Tally tally;
    RecordedReport reports[2];
    for (int i = 0; i < 2; ++i) {
        tally.add(images[i], kImageSize);
        write_report(images[i], reports[i]);
    }
    std::vector<std::string_view> compared, tallied;
    for (const SettingDifference& d : compare({reports[0], 0}, {reports[1], 0}).settings)
        compared.push_back(d.place().setting->key);
    for (const TalliedSetting& s : tally.settings())
        if (s.counts.differ()) tallied.push_back(s.entry->setting->key);
    EXPECT_EQ(tallied, compared);
    EXPECT_EQ(compared.size(), 1u + 16u + 17u + 3u);
}

std::vector<std::uint32_t> first_images(const ValueCount& v) {
    return {v.first_images().begin(), v.first_images().end()};
}

// Many distinct values: each keeps its count and its first images, in the
// order the values first appeared, whether found directly, in the short
// list or in the hash table as it grows.
TEST(ValueCounts, CountsEveryValueOfMany) {
    ValueCounts counts(256);
    constexpr std::uint32_t kValues = 5000;
    std::uint32_t image = 0;
    for (int round = 0; round < 3; ++round)
        for (std::uint32_t v = 0; v < kValues; ++v)
            counts.add(v < 300 ? v : v * 7919u, nullptr, image++);
    counts.add(kAbsent, nullptr, image++);
    const std::span<const ValueCount> values = counts.values();
    ASSERT_EQ(values.size(), kValues + 1);
    for (std::uint32_t v = 0; v < kValues; ++v) {
        ASSERT_EQ(values[v].key, v < 300 ? v : v * 7919u) << v;
        ASSERT_EQ(values[v].count, 3u) << v;
        ASSERT_EQ(first_images(values[v]), (std::vector<std::uint32_t>{v, v + kValues, v + 2 * kValues}))
            << v;
    }
    EXPECT_EQ(values[kValues].key, kAbsent);
    EXPECT_EQ(values[kValues].count, 1u);
    EXPECT_EQ(counts.ranked().front()->key, 0u);
    EXPECT_EQ(counts.ranked().back()->key, kAbsent);
}

TEST(ValueCounts, KeepsTheFirstTenImagesAndCountsTheRest) {
    ValueCounts counts;
    for (std::uint32_t i = 0; i < 30; ++i) counts.add(i % 3 == 0 ? 7 : 8, nullptr, i);
    ASSERT_EQ(counts.values().size(), 2u);
    const ValueCount& seven = counts.values()[0];
    EXPECT_EQ(seven.count, 10u);
    EXPECT_EQ(first_images(seven), (std::vector<std::uint32_t>{0, 3, 6, 9, 12, 15, 18, 21, 24, 27}));
    const ValueCount& eight = counts.values()[1];
    EXPECT_EQ(eight.count, 20u);
    EXPECT_EQ(eight.first_images().size(), kNamedImages);
    EXPECT_EQ(eight.first_images().back(), 14u);
    EXPECT_EQ(counts.ranked().front(), &eight);
}

// Each image's reserved bits are counted in its own layout, byte by byte,
// after the SMART entries.
TEST(TallyReserved, EachByteWithTheValuesTheImagesHold) {
    Tallied t;
    t.add("a", image_with({{1542, 0x0C}, {entry(0), 1}}));
    t.add("b", image_with({{1542, 0x04}}));
    t.add("c", image_with({{1542, 0x0C}, {1678, 1}, {1664, 0x50}}));
    t.add("d", image_with({{1664, 0x50}}));  // layout 0 reads nothing of byte 1664
    const std::string text = t.text();
    const std::string reserved = text.substr(text.find("[SMART] 00"));
    EXPECT_EQ(reserved,
              "[SMART] 00: 2 values in 4 images\n"
              "  empty: 3 images\n"
              "  0x01 0x00 0 0x00: 1 image: a\n"
              "[Reserved] byte 1542: 3 values in 4 images\n"
              "  0x0c: 2 images\n"
              "  0x04: 1 image: b\n"
              "  0x00: 1 image: d\n"
              "[Reserved] byte 1664: 2 values in 4 images\n"
              "  0x00: 3 images\n"
              "  0x50: 1 image: c\n");

    Tallied same;
    for (const char* name : {"a", "b"}) same.add(name, image_with({{1542, 0xCC}}));
    EXPECT_FALSE(same.tally.any());
}

// Compared, each run of bytes in which two images differ that neither
// image's layout reads; a byte an image's layout reads is left to its
// settings and reserved bits.
TEST(TallyUnread, RunsThatAreNotTheSameInAllImages) {
    Tallied t(UnreadBytes::Compared);
    t.add("a", image_with({{0, 1}, {1664, 2}}));
    t.add("b", image_with({{0, 1}, {1, 5}, {2, 5}, {3583, 9}, {1664, 3}}));
    t.add("c", image_with({{0, 1}, {1625, 4}}));
    const std::string layout_0 =
        "[Unread] bytes 1-2: not the same in all images\n"
        "[Unread] byte 1625: not the same in all images\n"
        "[Unread] byte 1664: not the same in all images\n"
        "[Unread] byte 3583: not the same in all images\n";
    EXPECT_EQ(t.text(), layout_0);
    // Layout 1 reads byte 1664, but a and b, which do not, still differ there.
    t.add("v1", image_with({{0, 1}, {1678, 1}}));
    const std::string text = t.text();
    EXPECT_NE(text.find(layout_0), std::string::npos) << text;
    EXPECT_EQ(nlohmann::json::parse(t.json())["unread"], nlohmann::json::parse(R"([
        {"first": 1, "last": 2}, {"first": 1625, "last": 1625}, {"first": 1664, "last": 1664},
        {"first": 3583, "last": 3583}])"));

    Tallied ignored;
    ignored.add("a", image_with({{0, 1}}));
    ignored.add("b", CduImage{});
    EXPECT_FALSE(ignored.tally.any());
    EXPECT_FALSE(nlohmann::json::parse(ignored.json()).contains("unread"));
}

// Byte 1665 is read by layout 1 only. Two layout-0 images that differ only
// there are told apart whatever other layouts are among the images; an
// image of layout 1 holding another byte there is told apart by its
// settings, not as an unread byte.
TEST(TallyUnread, AByteOnlyAnotherLayoutReadsIsComparedAmongTheImagesThatDoNot) {
    const CduImage v1 = image_with({{1678, 1}, {1665, 7}});
    const std::string line = "[Unread] byte 1665: not the same in all images\n";
    for (const bool with_layout_1 : {false, true}) {
        Tallied t(UnreadBytes::Compared);
        t.add("a", image_with({{1665, 1}}));
        t.add("b", CduImage{});
        if (with_layout_1) t.add("v1", v1);
        EXPECT_TRUE(t.tally.any());
        EXPECT_NE(t.text().find(line), std::string::npos) << t.text();
        EXPECT_EQ(nlohmann::json::parse(t.json())["unread"],
                  nlohmann::json::parse(R"([{"first": 1665, "last": 1665}])"));
    }
    Tallied same(UnreadBytes::Compared);
    same.add("a", CduImage{});
    same.add("b", CduImage{});
    same.add("v1", v1);
    EXPECT_EQ(same.text().find("[Unread]"), std::string::npos) << same.text();
    EXPECT_EQ(nlohmann::json::parse(same.json())["unread"], nlohmann::json::array());
}

// The document as the JSON writer lays it out, indented.
TEST(TallyJson, NothingDifferentIsADocumentWithEmptyLists) {
    Tallied t;
    t.add("a", CduImage{});
    t.add("b", CduImage{});
    EXPECT_EQ(t.json(),
              "{\n"
              "  \"format_version\": 2,\n"
              "  \"images\": [\n"
              "    {\n"
              "      \"file\": \"a\",\n"
              "      \"bytes_read\": 3584\n"
              "    },\n"
              "    {\n"
              "      \"file\": \"b\",\n"
              "      \"bytes_read\": 3584\n"
              "    }\n"
              "  ],\n"
              "  \"bytes_read\": [],\n"
              "  \"differences\": [],\n"
              "  \"smart\": [],\n"
              "  \"reserved\": []\n"
              "}\n");
}

TEST(TallyJson, EveryKindOfValue) {
    Tallied t;
    t.add("a", CduImage{});
    t.add("dir/\"odd\"\xFF.bin", image_with({{entry(3), 0xC2}, {entry(3) + 3, 0x80}}), 2048);
    t.add("c", blink(3));
    t.add("v2", image_with({{1678, 2}, {1542, 0x80}}));
    nlohmann::json doc = nlohmann::json::parse(t.json());
    // The two power-management layouts' own settings are looked at apart.
    nlohmann::json power = nlohmann::json::array();
    nlohmann::json others = nlohmann::json::array();
    for (const nlohmann::json& d : doc["differences"])
        (d["section_key"] == "power_management" || d["section_key"] == "devsleep" ? power : others)
            .push_back(d);
    doc["differences"] = others;
    EXPECT_EQ(doc, nlohmann::json::parse(R"({
        "format_version": 2,
        "images": [
         {"file": "a", "bytes_read": 3584},
         {"file": "dir/\"odd\"\uFFFD.bin", "bytes_read": 2048},
         {"file": "c", "bytes_read": 3584},
         {"file": "v2", "bytes_read": 3584}
        ],
        "bytes_read": [{"value": 3584, "count": 3, "images": [0, 2, 3]},
                       {"value": 2048, "count": 1, "images": [1]}],
        "differences": [
         {"section_key": "led", "section_title": "Led Settings", "group": null,
          "key": "led_blink_rate", "label": "LED Blink Rate", "offset": 1542, "low_bit": 4, "high_bit": 5, "values": [
           {"value": 0, "description": "250ms", "count": 3, "images": [0, 1, 3]},
           {"value": 3, "description": null, "count": 1, "images": [2]}]}
        ],
        "smart": [
         {"index": 3, "values": [
           {"value": null, "count": 3, "images": [0, 2, 3]},
           {"value": {"attribute": 194, "internal_id": 0, "threshold": 0, "flag": 128},
            "count": 1, "images": [1]}]}
        ],
        "reserved": [
         {"offset": 1542, "values": [
           {"value": 0, "count": 3, "images": [0, 1, 2]},
           {"value": 128, "count": 1, "images": [3]}]}
        ]})"));
    // The version, then layout 2's settings, null where an image does not
    // print them (the images of layout 0 print no others).
    ASSERT_EQ(power.size(), 1u + 16u);
    EXPECT_EQ(power[1], nlohmann::json::parse(R"({"section_key": "power_management",
        "section_title": "Power Managment Settings", "group": null,
        "key": "active_state_power_mode", "label": "Active State Power Mode",
        "offset": 1664, "low_bit": 0, "high_bit": 3, "values": [
         {"value": null, "description": null, "count": 3, "images": [0, 1, 2]},
         {"value": 0, "description": "Default", "count": 1, "images": [3]}]})"));
    EXPECT_EQ(power.back()["key"], "dual_align_bist_feature");
}

// The tally reads each setting from the catalogue rather than through the
// report: for images of random bytes, in every layout value, the settings
// of the catalogue that the image's layout prints are those its report
// prints, in the same order, with the value and description the report's
// table gives.
TEST(Tally, ReadsTheSettingsTheReportPrints) {
    std::uint64_t state = 7;
    for (unsigned layout_value = 0; layout_value < 256; ++layout_value) {
        CduImage image;
        for (std::uint8_t& b : image) b = static_cast<std::uint8_t>((state = state * 6364136223846793005ull + 1) >> 56);
        image[layout_setting().setting->field.offset] = static_cast<std::uint8_t>(layout_value);
        RecordedReport report;
        write_report(image, report);
        const unsigned layout = image_layout(image);
        std::size_t at = 0;
        for (const CatalogueEntry& e : catalogue()) {
            if (!e.in_layout(layout)) continue;
            ASSERT_LT(at, report.settings.size()) << e.setting->key;
            const RecordedSetting& printed = report.settings[at++];
            ASSERT_EQ(printed.setting, e.setting) << "layout value " << layout_value;
            const std::uint32_t raw = read_field(image, e.setting->field);
            EXPECT_EQ(setting_key(printed.value), raw) << e.setting->key;
            EXPECT_EQ(printed.description,
                      e.setting->kind == Kind::Enumerated ? describe(e.setting->descriptions, raw) : nullptr)
                << e.setting->key;
        }
        EXPECT_EQ(at, report.settings.size()) << "layout value " << layout_value;
    }
}

// A 32-bit count the layout-0 report prints.
const CatalogueEntry& a_count() {
    for (const CatalogueEntry& e : catalogue()) {
        if (e.setting->field.bit_count != 32) continue;
        RecordedReport report;
        const CduImage image{};
        write_report(image, report);
        for (const RecordedSetting& line : report.settings)
            if (line.setting == e.setting) return e;
    }
    ADD_FAILURE() << "no 32-bit count in layout 0";
    return catalogue().front();
}

CduImage with_count(const CatalogueEntry& e, std::uint32_t value) {
    CduImage image{};
    for (unsigned i = 0; i < 4; ++i) image[e.setting->field.offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    return image;
}

// Past kListedValues distinct values a setting keeps no more: a value kept
// goes on counting, and the images that hold any other are counted together,
// in the text and in the document.
TEST(TallyCap, PastTheValuesKeptTheOthersAreCountedTogether) {
    const CatalogueEntry& e = a_count();
    Tallied t;
    const std::uint32_t values = kListedValues + 5;
    for (std::uint32_t i = 0; i < values; ++i) t.add(numbered(i), with_count(e, 1000 + i));
    t.add("again", with_count(e, 1000));  // the first value, kept
    const TalliedSetting& s = t.tally.settings()[static_cast<std::size_t>(&e - catalogue().data())];
    EXPECT_EQ(s.counts.values().size(), kListedValues);
    EXPECT_EQ(s.counts.other_images(), 5u);
    EXPECT_TRUE(s.counts.differ());

    const std::string heading(place_text(e));
    const std::vector<std::string> lines = block(t.text(), heading);
    ASSERT_EQ(lines.size(), 1 + kListedValues + 1);
    EXPECT_EQ(lines.front(), heading + ": more than 10000 values in 10006 images");
    EXPECT_EQ(lines[1], "  1000: 2 images");
    EXPECT_EQ(lines[2], "  1001: 1 image: i1");
    EXPECT_EQ(lines[kListedValues], "  10999: 1 image: i9999");
    EXPECT_EQ(lines.back(), "  other values: 5 images");

    const nlohmann::json doc = nlohmann::json::parse(t.json());
    ASSERT_EQ(doc["differences"].size(), 1u);
    const nlohmann::json& d = doc["differences"][0];
    EXPECT_EQ(d["key"], e.setting->key);
    EXPECT_EQ(d["values"].size(), kListedValues);
    EXPECT_EQ(d["values"][0]["count"], 2);
    EXPECT_EQ(d["other_values"], nlohmann::json::parse(R"({"count": 5})"));
    EXPECT_EQ(doc["images"].size(), values + 1);

    // Under the cap nothing says so.
    Tallied few;
    for (std::uint32_t i = 0; i < 3; ++i) few.add(numbered(i), with_count(e, i));
    EXPECT_EQ(block(few.text(), heading).front(), heading + ": 3 values in 3 images");
    EXPECT_FALSE(nlohmann::json::parse(few.json())["differences"][0].contains("other_values"));
}

// A tally that keeps names writes the text the names given at the end
// would, each shown as file names are; it keeps only those it lists.
TEST(TallyNames, KeptNamesGiveTheSameText) {
    std::vector<std::string> names = {"a.bin", "\x1b[31mred\n+++ forged", "dir/c\xff.bin"};
    std::vector<std::uint8_t> rates = {1, 0, 2};
    for (int i = 3; i < 14; ++i) {
        names.push_back(numbered(i));
        rates.push_back(i == 13 ? 0 : 1);
    }
    Tally kept(UnreadBytes::Ignored, TallyNames::Kept);
    Tallied given;
    for (std::size_t i = 0; i < names.size(); ++i) {
        kept.add(blink(rates[i]), kImageSize, names[i]);
        given.add(names[i], blink(rates[i]));
    }
    const std::string text = given.text();
    EXPECT_EQ(tally_text(kept), text);
    // Its values' first images refer to the names kept, which the document
    // turns back into the images' places.
    std::vector<TalliedImage> images;
    for (const std::string& name : names) images.push_back({name, kImageSize});
    EXPECT_EQ(tally_json(kept, images), given.json());
    EXPECT_EQ(tally_text(kept, std::vector<std::string_view>(names.begin(), names.end())), text);
    EXPECT_NE(text.find("  0 (250ms): 2 images: \\e[31mred\\n+++ forged, i13\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  2: 1 image: dir/c\\xff.bin\n"), std::string::npos) << text;
    // Image 12 is the eleventh to hold 1, among the first of no value.
    EXPECT_EQ(kept.shown_name(2), "dir/c\\xff.bin");
    EXPECT_EQ(kept.shown_name(11), "i11");
    EXPECT_EQ(kept.shown_name(12), "");
}

// Once the names kept fill their room, later images are counted and named
// by no value.
TEST(TallyNames, PastTheRoomForNamesImagesAreCountedOnly) {
    const CatalogueEntry& e = a_count();
    Tally kept(UnreadBytes::Ignored, TallyNames::Kept);
    const std::string long_name(4000, 'n');
    const std::uint32_t images = kNamedBytes / long_name.size() + 100;
    for (std::uint32_t i = 0; i < images; ++i) kept.add(with_count(e, i), kImageSize, long_name + numbered(i));
    const std::string heading(place_text(e));
    const std::vector<std::string> lines = block(tally_text(kept), heading);
    ASSERT_EQ(lines.size(), 1 + images);
    EXPECT_EQ(lines[2], "  1: 1 image: " + long_name + "i1");
    EXPECT_EQ(lines.back(), "  " + std::to_string(images - 1) + ": 1 image");
    EXPECT_EQ(kept.shown_name(images - 1), "");
}

// The tally's memory does not grow with the number of images: a child
// process tallies images each unlike any other (every field drawn at
// random) and writes the text; its peak resident memory over 200,000
// images is compared with that over 20,000.
long tally_peak_kib(std::uint32_t images) {
    const pid_t child = fork();
    if (child == 0) {
        Tally tally(UnreadBytes::Compared, TallyNames::Kept);
        std::uint64_t state = 1;
        const auto next = [&] {
            std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            return z ^ (z >> 31);
        };
        CduImage image{};
        for (std::uint32_t i = 0; i < images; ++i) {
            for (std::size_t at = 0; at < kImageSize; at += 8) {
                const std::uint64_t bits = next();
                for (std::size_t b = 0; b < 8 && at + b < kImageSize; ++b)
                    image[at + b] = static_cast<std::uint8_t>(bits >> (8 * b));
            }
            image[1678] = static_cast<std::uint8_t>(i % 3);  // every layout
            tally.add(image, kImageSize, "fleet/img" + std::to_string(i) + ".bin");
        }
        std::size_t written = 0;
        write_tally_text(tally, {[](void* context, std::string_view text) {
                                     *static_cast<std::size_t*>(context) += text.size();
                                 },
                                 &written});
        _exit(written > 0 ? 0 : 1);
    }
    int status = 0;
    struct rusage usage {};
    if (child < 0 || wait4(child, &status, 0, &usage) != child) return -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << images << " images";
    return usage.ru_maxrss;
}

TEST(TallyMemory, TwoHundredThousandImagesTakeLittleMoreThanTwentyThousand) {
    if (kUnderAddressSanitizer) GTEST_SKIP() << "peak memory under AddressSanitizer is its own";
    const long few = tally_peak_kib(20'000);
    const long many = tally_peak_kib(200'000);
    ASSERT_GT(few, 0);
    ASSERT_GT(many, 0);
    // Growing as it did, by a record of 64 bytes for each new value (some
    // ten of them an image), the 180,000 images more would take over 100 MB.
    EXPECT_LT(many, few + 8 * 1024) << "KiB at 20,000 images: " << few << ", at 200,000: " << many;
}

}  // namespace
}  // namespace velkan::test
