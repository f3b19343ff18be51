// velkan-json as a process: the fields the text report does not show, and errors.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "tests/process.h"
#include "tests/support.h"

namespace velkan::test {
namespace {

using nlohmann::json;

// The program runs inside the temporary directory with a bare name, so the document's file field
// is the same on every run. A bad status is recorded without stopping; output that is not JSON
// makes json::parse throw, which fails the test.
json document_for(const std::vector<std::uint8_t>& bytes) {
    TempDir dir;
    write_file(dir.file("image.bin"), bytes);
    const RunResult r = run({VELKAN_JSON, "image.bin"}, {.cwd = dir.path()});
    EXPECT_EQ(r.status, 0) << r.err;
    return json::parse(r.out);
}

// Returns the first entry whose section title, label and group all match, and throws if there is
// none. The default group is JSON null, so a call without one finds only settings outside a group.
// The result refers into doc, which must outlive it.
const json& setting(const json& doc, const std::string& section, const std::string& label,
                    const json& group = nullptr) {
    for (const json& s : doc["sections"])
        if (s["title"] == section)
            for (const json& e : s["settings"])
                if (e["label"] == label && e["group"] == group) return e;
    throw std::runtime_error("no setting " + label);
}

TEST(Json, FieldsAndTheWholeTextDescriptions) {
    // Offset 1804 gets 0xC2, the attribute 194 expected below; the 10 at 1699 fits in bits 0 to 3
    // and so comes back whole.
    CduImage image = image_with({{1699, 10}, {1688, 255}, {1796 + 8, 0xC2}});
    put_word(image, 1716, 0xFFFFFFFFu);
    const json doc = document_for(std::vector<std::uint8_t>(image.begin(), image.end()));

    EXPECT_EQ(doc["format_version"], 1);
    EXPECT_EQ(doc["file"], "image.bin");
    EXPECT_EQ(doc["bytes_read"], 3584);
    EXPECT_EQ(doc["messages"], json::array());

    const json& erase = setting(doc, "Security Erase Options",
                                "Enhanced Security Erase Behavior (Military Erase)");
    EXPECT_EQ(erase["key"], "enhanced_security_erase_behavior");
    EXPECT_EQ(erase["value"], 10);
    EXPECT_EQ(erase["description"], "Expanded Security Erase unit");
    EXPECT_EQ(erase["offset"], 1699);
    EXPECT_EQ(erase["low_bit"], 0);
    EXPECT_EQ(erase["high_bit"], 3);

    // Both sensors have a setting labelled Device ID, so only the group tells them apart.
    EXPECT_EQ(setting(doc, "Temperature Sensor Settings", "Device ID", "Sensor 2")["description"],
              "Disabled");
    EXPECT_EQ(setting(doc, "Temperature Sensor Settings", "Device ID", "Sensor 1")["value"], 0);

    const json& count = setting(doc, "Low Level Format Settings", "Max LBA Count for 512B Sectors");
    EXPECT_EQ(count["value"], -1);
    EXPECT_EQ(count["high_bit"], 31);
    EXPECT_TRUE(setting(doc, "Led Settings", "LED Blink Rate")["description"] == "250ms");
    EXPECT_TRUE(setting(doc, "Power Throttling Options", "Average Power Level 0-100")["description"].is_null());

    EXPECT_EQ(doc["smart"]["default"], false);
    // Comparing the whole array also shows that no other entry is listed.
    EXPECT_EQ(doc["smart"]["attributes"],
              json::parse(R"([{"index":2,"attribute":194,"internal_id":0,"threshold":0,"flag":0}])"));
}

// The 32-bit counts, whose digits are made for each image: the value is the
// raw word read as a signed number, the raw bits the word itself.
TEST(Json, CountsAreTheirWordsSignedAndRaw) {
    // The words sit where the number of digits or the sign changes: 999999999 has nine digits and
    // 1000000000 ten, and 0x80000000 is the first to read as negative.
    const std::uint32_t words[] = {0, 9, 999999999, 1000000000, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu};
    CduImage image{};
    // The counts lie eight bytes apart, so the seven words go to offsets 1716, 1724 and on to
    // 1764.
    for (std::size_t i = 0; i < std::size(words); ++i) put_word(image, 1716 + 8 * static_cast<unsigned>(i), words[i]);
    const json doc = document_for(std::vector<std::uint8_t>(image.begin(), image.end()));
    std::vector<std::int64_t> values, raws, expected_values, expected_raws;
    // Settings that end at bit 31 are taken as the counts, in document order; one too many, too
    // few or out of place fails the comparison.
    for (const json& s : doc["sections"])
        for (const json& e : s["settings"])
            if (e["high_bit"] == 31) {
                values.push_back(e["value"]);
                raws.push_back(e["raw"]);
            }
    for (const std::uint32_t w : words) {
        // 0xFFFFFFFE is expected as the value -2 and as the raw 4294967294; 64-bit elements hold
        // both.
        expected_values.push_back(static_cast<std::int32_t>(w));
        expected_raws.push_back(w);
    }
    EXPECT_EQ(values, expected_values);
    EXPECT_EQ(raws, expected_raws);
}

TEST(Json, EverySectionAndSettingHasItsKey) {
    const json doc = document_for(std::vector<std::uint8_t>(3584, 0));
    EXPECT_EQ(doc["sections"][0]["title"], "Led Settings");
    EXPECT_EQ(doc["sections"][0]["key"], "led");
    EXPECT_EQ(doc["sections"][0]["settings"][1]["key"], "fault_led_polarity");
    EXPECT_EQ(setting(doc, "Temperature Sensor Settings", "Device ID", "Sensor 2")["key"],
              "sensor_2_device_id");
    // One set serves all sections, so a setting's key must be unique in the whole document, not
    // just in its section.
    std::set<std::string> keys;
    for (const json& s : doc["sections"]) {
        EXPECT_TRUE(s["key"].is_string()) << s["title"];
        for (const json& e : s["settings"]) EXPECT_TRUE(keys.insert(e["key"]).second) << e["key"];
    }
}

TEST(Json, ShortImageCarriesTheLoadMessages) {
    // document_for expects status 0, so a short image is told of in messages and is not a failure
    // of the run.
    const json doc = document_for(std::vector<std::uint8_t>(100, 0));
    EXPECT_EQ(doc["bytes_read"], 100);
    EXPECT_EQ(doc["messages"], json::parse(R"(["Read CDU file Error", "2048 bytes CDU detected"])"));
    EXPECT_EQ(doc["smart"], json::parse(R"({"default": true, "attributes": []})"));
}

TEST(Json, StandardInput) {
    const RunResult r = run({VELKAN_JSON, "-"}, {.stdin_text = std::string(2048, '\0')});
    EXPECT_EQ(r.status, 0);
    const json doc = json::parse(r.out);
    EXPECT_EQ(doc["file"], "-");
    EXPECT_EQ(doc["messages"], json::parse(R"(["2048 bytes CDU detected"])"));
}

// The trouble cases, with those of every companion, are in test_companions.cpp.

}  // namespace
}  // namespace velkan::test
