// velkan-diff --json as a process, read back with an independent JSON parser.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/process.h"
#include "tests/support.h"

namespace velkan::test {
namespace {

using nlohmann::json;

// The JSON form of the comparison is checked by parsing standard output and comparing values, so
// key order and spacing are left free. One test covers equal images, one packs each kind of
// difference into a single image and then checks its counts against the text form, and one covers
// a file name that JSON cannot hold as it is. Expected values depend on the contents of the sample
// image.
const std::string kSample = VELKAN_SOURCE_DIR "/examples/sample_cdu.bin";

// SMART entries are four bytes each, so entry(7) is 1824 and the last, entry(29), is 1912.
constexpr unsigned entry(unsigned i) { return 1796 + 4 * i; }

TEST(DiffJson, EqualImagesGiveADocumentWithEmptyLists) {
    const RunResult r = run({VELKAN_DIFF, "--json", kSample, kSample});
    EXPECT_EQ(r.status, 0);
    const json doc = json::parse(r.out);
    // The path is pasted into the expected JSON without escaping, so the source directory's name
    // must not hold a quote or a backslash.
    EXPECT_EQ(doc, json::parse(R"({"format_version": 2,
        "a": {"file": ")" + kSample + R"(", "bytes_read": 3584},
        "b": {"file": ")" + kSample + R"(", "bytes_read": 3584},
        "differences": [], "smart": []})"));
    // The parser skips trailing white space, so the final newline needs its own check.
    EXPECT_EQ(r.out.back(), '\n');
}

TEST(DiffJson, EveryKindOfDifference) {
    TempDir dir;
    std::string bytes = read_file(kSample);
    bytes.at(1688) = '\xFF';    // Sensor 2 Device ID: 2 (LM73) -> 255 (Disabled)
    bytes.at(1678) = 2;         // the other power-management layout
    // Only the flag changes, from 50 to 51, so entry 7 is defined on both sides.
    bytes.at(entry(7) + 3) = 0x33;
    // All four bytes must be 0 for the entry to become null in b; one left over would keep it
    // defined.
    for (unsigned i = 0; i < 4; ++i) bytes.at(entry(0) + i) = 0;
    bytes.at(entry(29)) = 1;
    bytes.resize(2048);  // and everything in the second chunk reads 0
    // The JSON run gets these bytes on standard input; the file is for the text run at the end.
    write_file(dir.file("b.bin"), std::vector<std::uint8_t>(bytes.begin(), bytes.end()));

    const RunResult r = run({VELKAN_DIFF, kSample, "--json", "-"}, {.stdin_text = bytes});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    const json doc = json::parse(r.out);
    EXPECT_EQ(doc["format_version"], 2);
    EXPECT_EQ(doc["a"], json::parse(R"({"file": ")" + kSample + R"(", "bytes_read": 3584})"));
    EXPECT_EQ(doc["b"], json::parse(R"({"file": "-", "bytes_read": 2048})"));

    const json& d = doc["differences"];
    ASSERT_TRUE(d.is_array());
    EXPECT_EQ(d[0], json::parse(R"({"section_title": "Power Managment Settings", "section_key": "power_management",
        "group": null, "label": "Power Management Version", "key": "power_management_version",
        "a": {"value": 1, "description": "B02"}, "b": {"value": 2, "description": "B01"}})"));
    // A setting that the image's layout lacks is null as a whole, unlike one that is present with
    // the value 0.
    EXPECT_TRUE(d[1]["a"].is_null());
    EXPECT_EQ(d[1]["b"], json::parse(R"({"value": 1, "description": "PS0"})"));
    EXPECT_EQ(d[17]["label"], "PS1 Support");
    EXPECT_EQ(d[17]["a"], json::parse(R"({"value": 1, "description": "Yes"})"));
    EXPECT_TRUE(d[17]["b"].is_null());
    const json sensor = json::parse(R"({"section_title": "Temperature Sensor Settings",
        "section_key": "temperature_sensors", "group": "Sensor 2", "label": "Device ID",
        "key": "sensor_2_device_id",
        "a": {"value": 2, "description": "LM73"}, "b": {"value": 255, "description": "Disabled"}})");
    // Index 34 follows the version at 0, layout 2's 16 settings at 1 to 16, and layout 1's 17 at
    // 17 to 33.
    EXPECT_EQ(d[34], sensor);
    EXPECT_EQ(d.back()["label"], "EOL Threshold 2 Behavior");
    // The text itself contains a parenthesis followed by a quote, which would end a plain raw
    // string, hence the j delimiter.
    EXPECT_EQ(d.back()["b"], json::parse(R"j({"value": 0, "description": "Default (Heavy Write Throttling)"})j"));

    EXPECT_EQ(doc["smart"], json::parse(R"([
        {"index": 0, "a": {"attribute": 5, "internal_id": 1, "threshold": 10, "flag": 51}, "b": null},
        {"index": 7, "a": {"attribute": 241, "internal_id": 12, "threshold": 0, "flag": 50},
                     "b": {"attribute": 241, "internal_id": 12, "threshold": 0, "flag": 51}},
        {"index": 29, "a": null, "b": {"attribute": 1, "internal_id": 0, "threshold": 0, "flag": 0}}])"));

    // The text form lists the same differences: the header, the bytes read,
    // then one line for each setting and SMART entry.
    const RunResult text = run({VELKAN_DIFF, kSample, dir.file("b.bin")});
    EXPECT_EQ(split_lines(text.out).size(), 2 + 1 + d.size() + doc["smart"].size());
}

// The byte 0xFF cannot occur in UTF-8, and the parser throws on invalid UTF-8. The expected name
// has U+FFFD, bytes EF BF BD, in its place, while the quotes come back unchanged after escaping.
TEST(DiffJson, FileNamesThatAreNotUtf8StayValidJson) {
    TempDir dir;
    const std::string odd = dir.file("odd\xFF\"name\".bin");
    write_file(odd, std::vector<std::uint8_t>(3584, 0));
    const RunResult r = run({VELKAN_DIFF, "--json", odd, kSample});
    EXPECT_EQ(r.status, 1);
    const json doc = json::parse(r.out);
    EXPECT_EQ(doc["a"]["file"], dir.file("odd\xEF\xBF\xBD\"name\".bin"));
}

}  // namespace
}  // namespace velkan::test
