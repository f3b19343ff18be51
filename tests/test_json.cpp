// velkan-json as a process: the fields the text report does not show, and errors.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/process.h"
#include "tests/support.h"

namespace velkan::test {
namespace {

using nlohmann::json;

json document_for(const std::vector<std::uint8_t>& bytes) {
    TempDir dir;
    write_file(dir.file("image.bin"), bytes);
    const RunResult r = run({VELKAN_JSON, "image.bin"}, {.cwd = dir.path()});
    EXPECT_EQ(r.status, 0) << r.err;
    return json::parse(r.out);
}

const json& setting(const json& doc, const std::string& section, const std::string& label,
                    const json& group = nullptr) {
    for (const json& s : doc["sections"])
        if (s["title"] == section)
            for (const json& e : s["settings"])
                if (e["label"] == label && e["group"] == group) return e;
    throw std::runtime_error("no setting " + label);
}

TEST(Json, FieldsAndTheWholeTextDescriptions) {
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
    EXPECT_EQ(erase["kind"], "enumerated");
    EXPECT_EQ(erase["raw"], 10);
    EXPECT_EQ(erase["value"], 10);
    EXPECT_EQ(erase["description"], "Expanded Security Erase unit");
    EXPECT_EQ(erase["offset"], 1699);
    EXPECT_EQ(erase["low_bit"], 0);
    EXPECT_EQ(erase["high_bit"], 3);

    EXPECT_EQ(setting(doc, "Temperature Sensor Settings", "Device ID", "Sensor 2")["description"],
              "Disabled");
    EXPECT_EQ(setting(doc, "Temperature Sensor Settings", "Device ID", "Sensor 1")["value"], 0);

    const json& count = setting(doc, "Low Level Format Settings", "Max LBA Count for 512B Sectors");
    EXPECT_EQ(count["value"], -1);
    EXPECT_EQ(count["raw"], 4294967295u);
    EXPECT_EQ(count["kind"], "numeric");
    EXPECT_EQ(count["high_bit"], 31);
    EXPECT_TRUE(setting(doc, "Led Settings", "LED Blink Rate")["description"] == "250ms");
    EXPECT_TRUE(setting(doc, "Power Throttling Options", "Average Power Level 0-100")["description"].is_null());

    std::vector<std::string> section_keys;
    for (const json& s : doc["sections"]) section_keys.push_back(s["key"]);
    EXPECT_EQ(section_keys, (std::vector<std::string>{
                                "led", "power_management", "temperature_sensors", "security_erase",
                                "sata_options", "power_throttling", "read_scrub", "low_level_format",
                                "host_protected_area", "end_of_life"}));

    EXPECT_EQ(doc["smart"]["default"], false);
    EXPECT_EQ(doc["smart"]["attributes"],
              json::parse(R"([{"index":2,"attribute":194,"internal_id":0,"threshold":0,"flag":0}])"));
}

TEST(Json, ShortImageCarriesTheLoadMessages) {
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

TEST(Json, ErrorsGoToStandardErrorWithStatus2) {
    TempDir dir;
    for (const std::vector<std::string>& argv :
         {std::vector<std::string>{VELKAN_JSON}, {VELKAN_JSON, "/nonexistent.bin"},
          {VELKAN_JSON, dir.path()}, {VELKAN_JSON, "a.bin", "b.bin"}}) {
        const RunResult r = run(argv);
        EXPECT_EQ(r.status, 2) << argv.size();
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err, "");
    }
    EXPECT_EQ(run({VELKAN_JSON, "/nonexistent.bin"}).err,
              "velkan-json: /nonexistent.bin: No such file or directory\n");
}

TEST(Json, FullStandardOutputIsTrouble) {
    EXPECT_EQ(run({VELKAN_JSON, VELKAN_SOURCE_DIR "/examples/sample_cdu.bin"}, {.stdout_path = "/dev/full"})
                  .status,
              2);
}

}  // namespace
}  // namespace velkan::test
