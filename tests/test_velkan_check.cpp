// velkan-check as a process: the findings of the images given, in order, its
// trouble, and --json read back with an independent parser.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "check/check.h"
#include "tests/process.h"
#include "tests/support.h"

namespace velkan::test {

// velkan-check as a process: the findings of the images given, in order,
// and its trouble.
namespace text {
namespace {

const std::string kSample = VELKAN_SOURCE_DIR "/examples/sample_cdu.bin";

// velkan-check as a process.

// A file of the given length: zeros with the given bytes set.
std::string image_file(const TempDir& dir, const std::string& name, std::size_t length,
                       std::vector<Byte> bytes = {}) {
    std::vector<std::uint8_t> data(length, 0);
    for (const Byte& b : bytes) data.at(b.offset) = b.value;
    const std::string path = dir.file(name);
    write_file(path, data);
    return path;
}

RunResult check(std::vector<std::string> args, const RunOptions& options = {}) {
    args.insert(args.begin(), VELKAN_CHECK);
    return run(args, options);
}

TEST(CheckCli, CleanImagesPrintNothing) {
    TempDir dir;
    const RunResult r = check({kSample, image_file(dir, "short.bin", 2048)});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST(CheckCli, FindingsOfEachImageInTheOrderGiven) {
    TempDir dir;
    image_file(dir, "a.bin", 1700);
    image_file(dir, "b.bin", 3584, {{1542, 0x0C}, {1688, 7}});
    const RunResult r = check({"b.bin", kSample, "a.bin"}, {.cwd = dir.path()});
    EXPECT_EQ(r.out,
              "b.bin: [led] reserved bits 0x0c set in byte 1542\n"
              "b.bin: [temperature_sensors] sensor_2_device_id: value 7 is not defined (Sensor 2 / Device ID)\n"
              "a.bin: length 1700 is neither 2048 nor 3584 bytes\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
}

// An image that cannot be read is said on standard error; the others are
// still checked, and trouble wins over findings.
TEST(CheckCli, TroubleInTheMiddleStopsNothing) {
    TempDir dir;
    image_file(dir, "a.bin", 2000);
    image_file(dir, "c.bin", 3584, {{1678, 9}});
    ASSERT_EQ(mkdir(dir.file("d").c_str(), 0700), 0);
    const RunResult r = check({"a.bin", "missing.bin", "d", "c.bin"}, {.cwd = dir.path()});
    EXPECT_EQ(r.out,
              "a.bin: length 2000 is neither 2048 nor 3584 bytes\n"
              "c.bin: [power_management] power_management_version: layout 9 is not 0, 1 or 2\n");
    EXPECT_EQ(r.err,
              "velkan-check: missing.bin: No such file or directory\n"
              "velkan-check: d: Is a directory\n");
    EXPECT_EQ(r.status, 2);

    const RunResult clean = check({kSample, "missing.bin"}, {.cwd = dir.path()});
    EXPECT_EQ(clean.out, "");
    EXPECT_EQ(clean.status, 2);
}

// Each image's findings are written as it is checked; many images, more
// than one piece of output, come out in the order given.
TEST(CheckCli, ManyImagesInOrder) {
    TempDir dir;
    image_file(dir, "a.bin", 1700);
    image_file(dir, "b.bin", 3584, {{1542, 0x0C}, {1688, 7}});
    std::vector<std::string> args;
    std::string expected;
    const std::string a = check({"a.bin"}, {.cwd = dir.path()}).out;
    const std::string b = check({"b.bin"}, {.cwd = dir.path()}).out;
    for (int i = 0; i < 1000; ++i) {
        args.push_back(i % 3 == 0 ? "a.bin" : "b.bin");
        expected += i % 3 == 0 ? a : b;
    }
    ASSERT_GT(expected.size(), 64u * 1024u);
    const RunResult r = check(args, {.cwd = dir.path()});
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.status, 1);
}

// The length counts the whole file, whether it is named, redirected or piped.
TEST(CheckCli, LengthOfTheWholeFile) {
    TempDir dir;
    const std::string longer = image_file(dir, "longer.bin", 5000);
    EXPECT_EQ(check({longer}).out, longer + ": length 5000 is neither 2048 nor 3584 bytes\n");
    EXPECT_EQ(check({"-"}, {.stdin_path = longer}).out,
              "-: length 5000 is neither 2048 nor 3584 bytes\n");
    EXPECT_EQ(check({"-"}, {.stdin_text = std::string(100000, '\0')}).out,
              "-: length 100000 is neither 2048 nor 3584 bytes\n");
    EXPECT_EQ(check({"-"}, {.stdin_text = std::string(3584, '\0')}).out, "");
    EXPECT_EQ(check({"-"}, {.stdin_text = std::string(3583, '\0')}).out,
              "-: length 3583 is neither 2048 nor 3584 bytes\n");
    // Standard input that something else has begun to read.
    const std::string after_100 = "dd bs=100 count=1 of=/dev/null 2>/dev/null; exec " +
                                  std::string(VELKAN_CHECK) + " -";
    EXPECT_EQ(run({"/bin/sh", "-c", after_100}, {.stdin_path = longer}).out,
              "-: length 4900 is neither 2048 nor 3584 bytes\n");
    const RunResult piped = check({"-"}, {.stdin_text = read_file(kSample)});
    EXPECT_EQ(piped.out, "");
    EXPECT_EQ(piped.status, 0);
}
}  // namespace
}  // namespace text

// velkan-check --json, read back with an independent JSON parser.
namespace json {
namespace {

using nlohmann::json;

const std::string kSample = VELKAN_SOURCE_DIR "/examples/sample_cdu.bin";

void write_image(const TempDir& dir, const std::string& name, std::size_t length,
                 std::vector<Byte> bytes = {}) {
    std::vector<std::uint8_t> data(length, 0);
    for (const Byte& b : bytes) data.at(b.offset) = b.value;
    write_file(dir.file(name), data);
}

// Sections and settings are named as velkan-json names them.
json finding(const char* kind, json section_key, json section_title, json key, json label,
             json offset, json value, const char* message) {
    return {{"kind", kind},       {"section_key", section_key}, {"section_title", section_title},
            {"key", key},         {"label", label},             {"offset", offset},
            {"value", value},     {"message", message}};
}

TEST(CheckJson, EveryImageThatCouldBeReadWithItsFindings) {
    TempDir dir;
    write_image(dir, "a.bin", 1700, {{1542, 0x2C}, {1678, 4}});
    const RunResult r =
        run({VELKAN_CHECK, "--json", "a.bin", "missing.bin", kSample}, {.cwd = dir.path()});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "velkan-check: missing.bin: No such file or directory\n");
    ASSERT_TRUE(r.out.ends_with("}\n"));
    const json expected = {
        {"format_version", 2},
        {"images",
         {{{"file", "a.bin"},
           {"bytes_read", 1700},
           {"length", 1700},
           {"findings",
            {finding("length", nullptr, nullptr, nullptr, nullptr, nullptr, 1700,
                     "length 1700 is neither 2048 nor 3584 bytes"),
             finding("undefined_value", "led", "Led Settings", "led_blink_rate", "LED Blink Rate",
                     1542, 2, "value 2 is not defined (LED Blink Rate)"),
             finding("reserved_bits", "led", "Led Settings", nullptr, nullptr, 1542, 12,
                     "reserved bits 0x0c set in byte 1542"),
             finding("layout", "power_management", "Power Managment Settings",
                     "power_management_version", "Power Management Version", 1678, 4,
                     "layout 4 is not 0, 1 or 2")}}},
          {{"file", kSample},
           {"bytes_read", 3584},
           {"length", 3584},
           {"findings", json::array()}}}},
    };
    EXPECT_EQ(json::parse(r.out), expected);
}

TEST(CheckJson, LongerFileAndStandardInput) {
    const RunResult r = run({VELKAN_CHECK, "--json", "-"}, {.stdin_text = std::string(4000, '\0')});
    EXPECT_EQ(r.status, 1);
    const json image = json::parse(r.out)["images"][0];
    EXPECT_EQ(image["file"], "-");
    EXPECT_EQ(image["bytes_read"], 3584);
    EXPECT_EQ(image["length"], 4000);
    EXPECT_EQ(image["findings"][0]["kind"], "length");
}

TEST(CheckJson, CleanAndUnreadableOnly) {
    const RunResult clean = run({VELKAN_CHECK, "--json", kSample});
    EXPECT_EQ(clean.status, 0);
    EXPECT_EQ(json::parse(clean.out)["images"][0]["findings"], json::array());

    const RunResult none = run({VELKAN_CHECK, "--json", "/nonexistent.bin"});
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(json::parse(none.out), json({{"format_version", 2}, {"images", json::array()}}));
}

// Written image by image, the document of many images is one document.
TEST(CheckJson, ManyImages) {
    TempDir dir;
    write_image(dir, "b.bin", 3584, {{1542, 0x0C}, {1688, 7}});
    std::vector<std::string> args = {VELKAN_CHECK, "--json"};
    for (int i = 0; i < 500; ++i) args.push_back(i % 50 == 7 ? "missing.bin" : "b.bin");
    const RunResult r = run(args, {.cwd = dir.path()});
    EXPECT_EQ(r.status, 2);
    const json doc = json::parse(r.out);
    ASSERT_EQ(doc["images"].size(), 490u);
    for (const json& image : doc["images"]) {
        ASSERT_EQ(image["findings"].size(), 2u);
        EXPECT_EQ(image["findings"][1]["label"], "Device ID");
    }
}

TEST(CheckJson, FileNamesAreEscaped) {
    TempDir dir;
    const std::string name = "q\"b\\s\nn\tt\x01.bin";
    write_image(dir, name, 10);
    const RunResult r = run({VELKAN_CHECK, "--json", name}, {.cwd = dir.path()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(json::parse(r.out)["images"][0]["file"], name);

    // Bytes that are not UTF-8 are replaced; the text form keeps them.
    write_image(dir, "x\xFF.bin", 10);
    const RunResult invalid = run({VELKAN_CHECK, "--json", "x\xFF.bin"}, {.cwd = dir.path()});
    EXPECT_EQ(json::parse(invalid.out)["images"][0]["file"], "x\xEF\xBF\xBD.bin");
    EXPECT_EQ(run({VELKAN_CHECK, "x\xFF.bin"}, {.cwd = dir.path()}).out,
              "x\xFF.bin: length 10 is neither 2048 nor 3584 bytes\n");
}
}  // namespace
}  // namespace json

}  // namespace velkan::test
