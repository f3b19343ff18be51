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

// Clean images print nothing but the count of more than one image.
TEST(CheckCli, CleanImagesPrintNothing) {
    TempDir dir;
    const RunResult r = check({kSample, image_file(dir, "short.bin", 2048)});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "velkan-check: 0 of 2 images have findings\n");
    EXPECT_EQ(r.status, 0);
    const RunResult one = check({kSample});
    EXPECT_EQ(one.out, "");
    EXPECT_EQ(one.err, "");
    EXPECT_EQ(one.status, 0);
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
    EXPECT_EQ(r.err, "velkan-check: 2 of 3 images have findings\n");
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
              "velkan-check: d: Is a directory\n"
              "velkan-check: 2 of 2 images have findings; 2 could not be read\n");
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

// The length of a regular file counts the whole file, whether it is named
// or redirected; a pipe is read one byte past the image (see also
// CheckStreams).
TEST(CheckCli, LengthOfTheWholeFile) {
    TempDir dir;
    const std::string longer = image_file(dir, "longer.bin", 5000);
    EXPECT_EQ(check({longer}).out, longer + ": length 5000 is neither 2048 nor 3584 bytes\n");
    EXPECT_EQ(check({"-"}, {.stdin_path = longer}).out,
              "-: length 5000 is neither 2048 nor 3584 bytes\n");
    EXPECT_EQ(check({"-"}, {.stdin_text = std::string(100000, '\0')}).out,
              "-: longer than 3584 bytes (a stream, not read to its end)\n");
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
    EXPECT_EQ(r.err,
              "velkan-check: missing.bin: No such file or directory\n"
              "velkan-check: 1 of 2 images has findings; 1 could not be read\n");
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

// A longer regular file has its length; a longer pipe none that is known.
TEST(CheckJson, LongerFileAndStandardInput) {
    TempDir dir;
    write_image(dir, "longer.bin", 4000);
    const RunResult file = run({VELKAN_CHECK, "--json", "-"}, {.stdin_path = dir.file("longer.bin")});
    EXPECT_EQ(file.status, 1);
    json image = json::parse(file.out)["images"][0];
    EXPECT_EQ(image["file"], "-");
    EXPECT_EQ(image["bytes_read"], 3584);
    EXPECT_EQ(image["length"], 4000);
    EXPECT_EQ(image["findings"][0]["kind"], "length");
    EXPECT_EQ(image["findings"][0]["value"], 4000);

    const RunResult pipe = run({VELKAN_CHECK, "--json", "-"}, {.stdin_text = std::string(4000, '\0')});
    EXPECT_EQ(pipe.status, 1);
    image = json::parse(pipe.out)["images"][0];
    EXPECT_EQ(image["bytes_read"], 3584);
    EXPECT_TRUE(image["length"].is_null());
    EXPECT_EQ(image["findings"][0]["kind"], "length");
    EXPECT_TRUE(image["findings"][0]["value"].is_null());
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

    // Bytes that are not UTF-8 are replaced; the text form shows them as \xHH.
    write_image(dir, "x\xFF.bin", 10);
    const RunResult invalid = run({VELKAN_CHECK, "--json", "x\xFF.bin"}, {.cwd = dir.path()});
    EXPECT_EQ(json::parse(invalid.out)["images"][0]["file"], "x\xEF\xBF\xBD.bin");
    EXPECT_EQ(run({VELKAN_CHECK, "x\xFF.bin"}, {.cwd = dir.path()}).out,
              "x\\xff.bin: length 10 is neither 2048 nor 3584 bytes\n");
}
}  // namespace
}  // namespace json

// velkan-check over streams that never end, over lists, quiet and with its
// count; numbers outside the range a label states; and file names, shown
// escaped in text so that none reaches the terminal raw or forges a
// finding line, exact in JSON.
namespace before_a_flash {
namespace {

using nlohmann::json;

const std::string kLonger = "longer than 3584 bytes (a stream, not read to its end)";

// Runs the shell command; a program that does not end is stopped after
// ten seconds (status 124).
RunResult shell(const std::string& command, const RunOptions& options = {}) {
    return run({"/bin/sh", "-c", command}, options);
}

// A stream is read one byte past the image, never to its end.
TEST(CheckStreams, EndlessStreamsEndAtOnce) {
    const std::string check = VELKAN_CHECK;
    const RunResult zero = shell("exec timeout 10 " + check + " /dev/zero");
    EXPECT_EQ(zero.out, "/dev/zero: " + kLonger + "\n");
    EXPECT_EQ(zero.status, 1);

    const RunResult yes = shell("yes | timeout 10 " + check + " -");
    ASSERT_EQ(yes.status, 1) << yes.err;
    EXPECT_EQ(yes.out.substr(0, yes.out.find('\n') + 1), "-: " + kLonger + "\n");

    const RunResult stdin_zero = shell("exec timeout 10 " + check + " --json -", {.stdin_path = "/dev/zero"});
    ASSERT_EQ(stdin_zero.status, 1);
    const json image = json::parse(stdin_zero.out)["images"][0];
    EXPECT_EQ(image["bytes_read"], 3584);
    EXPECT_TRUE(image["length"].is_null());
    EXPECT_EQ(image["findings"][0], json::parse(R"({"kind": "length", "section_key": null,
        "section_title": null, "key": null, "label": null, "offset": null, "value": null,
        "message": ")" + kLonger + R"("})"));
}

struct PipeCase {
    std::size_t length;
    std::string out;
};

// A pipe that ends is measured as far as the image and one byte more.
TEST(CheckStreams, APipeOfEachLength) {
    const PipeCase cases[] = {
        {0, "-: length 0 is neither 2048 nor 3584 bytes\n"},
        {2048, ""},
        {3583, "-: length 3583 is neither 2048 nor 3584 bytes\n"},
        {3584, ""},
        {3585, "-: " + kLonger + "\n"},
        {1 << 20, "-: " + kLonger + "\n"},
    };
    for (const PipeCase& c : cases) {
        const RunResult r = run({VELKAN_CHECK, "-"}, {.stdin_text = std::string(c.length, '\0')});
        EXPECT_EQ(r.out, c.out) << c.length;
        EXPECT_EQ(r.status, c.out.empty() ? 0 : 1) << c.length;
    }
}

// Three images that differ in what is found: clean, one finding, two.
class Fleet {
public:
    Fleet() {
        write("clean.bin", {});
        write("blink.bin", {{1542, 0x31}});
        write("power.bin", {{1609, 101}, {1608, 255}});
    }
    void write(const std::string& name, const std::vector<Byte>& changes) const {
        std::string bytes = read_file(kSample);
        for (const Byte& b : changes) bytes.at(b.offset) = static_cast<char>(b.value);
        write_file(dir.file(name), std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    }
    void list(const std::string& text) const {
        write_file(dir.file("list"), std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    RunResult check(std::vector<std::string> args, RunOptions options = {}) const {
        args.insert(args.begin(), VELKAN_CHECK);
        options.cwd = dir.path();
        return run(args, options);
    }

    TempDir dir;
};

const std::string kBlink = "blink.bin: [led] led_blink_rate: value 3 is not defined (LED Blink Rate)\n";
const std::string kPower =
    "power.bin: [power_throttling] average_power_level: value 101 is out of range 0-100 "
    "(Average Power Level 0-100)\n"
    "power.bin: [power_throttling] maximum_power_level: value 255 is out of range 0-100 "
    "(Maximum Power Level 0-100)\n";

TEST(CheckRanges, AValueAboveTheRangeALabelStatesIsAFinding) {
    const Fleet fleet;
    const RunResult r = fleet.check({"power.bin"});
    EXPECT_EQ(r.out, kPower);
    EXPECT_EQ(r.status, 1);
    fleet.write("top.bin", {{1609, 100}, {1608, 100}});
    EXPECT_EQ(fleet.check({"top.bin"}).status, 0);
    const json finding = json::parse(fleet.check({"--json", "power.bin"}).out)["images"][0]["findings"][0];
    EXPECT_EQ(finding, json::parse(R"j({"kind": "out_of_range", "section_key": "power_throttling",
        "section_title": "Power Throttling Options", "key": "average_power_level",
        "label": "Average Power Level 0-100", "offset": 1609, "value": 101,
        "message": "value 101 is out of range 0-100 (Average Power Level 0-100)"})j"));
}

// A relation the labels state is a finding of its own kind, in the text
// and in the JSON, with the lower setting's key, place and value.
TEST(CheckRelations, AnOrderTheLabelsStateIsAFinding) {
    const Fleet fleet;
    fleet.write("order.bin", {{1680, 1}, {1682, 90}, {1683, 80}});
    const RunResult r = fleet.check({"order.bin"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, std::string("order.bin") +
                         ": [temperature_sensors] sensor_1_mt1_entry_point: value 90 is above sensor_1_mt2_entry_point, "
                         "80 (Sensor 1 / Max Temperature Threshold Level 1 Entry Point (MT1) is at most Max Temperature "
                         "Threshold Level 2 Entry Point (MT2))\n");
    const json finding = json::parse(fleet.check({"--json", "order.bin"}).out)["images"][0]["findings"][0];
    EXPECT_EQ(finding, json::parse(R"j({"kind": "relation", "section_key": "temperature_sensors",
        "section_title": "Temperature Sensor Settings", "key": "sensor_1_mt1_entry_point",
        "label": "Max Temperature Threshold Level 1 Entry Point (MT1)", "offset": 1682, "value": 90,
        "message": "value 90 is above sensor_1_mt2_entry_point, 80 (Sensor 1 / Max Temperature Threshold Level 1 Entry Point (MT1) is at most Max Temperature Threshold Level 2 Entry Point (MT2))"})j"));
    fleet.write("disabled.bin", {{1680, 255}, {1682, 90}, {1683, 80}});
    EXPECT_EQ(fleet.check({"disabled.bin"}).status, 0);
}

struct ListCase {
    const char* name;
    std::vector<std::string> args;
    std::string list;
    std::string stdin_text;
    std::string out;
    std::string err;
    int status;
};

void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class CheckLists : public ::testing::TestWithParam<ListCase> {};

// The images of the command line, then those of the list, as the list is
// read; the count closes the run on standard error, except when quiet.
TEST_P(CheckLists, ChecksEveryImageAndCountsThose) {
    const ListCase& c = GetParam();
    const Fleet fleet;
    fleet.list(c.list);
    RunOptions options;
    if (!c.stdin_text.empty()) options.stdin_text = c.stdin_text;
    const RunResult r = fleet.check(c.args, options);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Lists, CheckLists,
    ::testing::Values(
        ListCase{"Lines", {"--files-from", "list"}, "clean.bin\nblink.bin\npower.bin\n", "",
                 kBlink + kPower, "velkan-check: 2 of 3 images have findings\n", 1},
        ListCase{"NulSeparated", {"-0", "--files-from", "list"}, "power.bin\0clean.bin\0"s, "",
                 kPower, "velkan-check: 1 of 2 images has findings\n", 1},
        ListCase{"OnStandardInputAfterTheCommandLine", {"blink.bin", "--files-from", "-"}, "",
                 "clean.bin\nclean.bin\n", kBlink, "velkan-check: 1 of 3 images has findings\n", 1},
        ListCase{"OneCleanImage", {"--files-from", "list"}, "clean.bin\n", "", "",
                 "velkan-check: 0 of 1 image have findings\n", 0},
        ListCase{"SeveralOnTheCommandLine", {"clean.bin", "clean.bin"}, "", "", "",
                 "velkan-check: 0 of 2 images have findings\n", 0},
        ListCase{"OneOnTheCommandLineHasNoCount", {"blink.bin"}, "", "", kBlink, "", 1},
        ListCase{"AnImageThatCannotBeRead", {"--files-from", "list"},
                 "missing.bin\nblink.bin\n", "", kBlink,
                 "velkan-check: missing.bin: No such file or directory\n"
                 "velkan-check: 1 of 1 image has findings; 1 could not be read\n",
                 2},
        ListCase{"StandardInputInTheListOnce", {"--files-from", "list"}, "-\nblink.bin\n",
                 read_file(kSample), kBlink, "velkan-check: 1 of 2 images has findings\n", 1},
        ListCase{"StandardInputInTheListWhenTaken", {"--files-from", "-"}, "",
                 "blink.bin\n-\nclean.bin\n", kBlink,
                 "velkan-check: standard input can be only one of the list and the images\n"
                 "velkan-check: 1 of 2 images has findings; 1 could not be read\n",
                 2},
        ListCase{"AnEmptyListChecksNothing", {"--files-from", "list"}, "\n\n", "", "", "", 0},
        ListCase{"AListThatCannotBeRead", {"blink.bin", "--files-from", "missing.list"}, "", "",
                 kBlink,
                 "velkan-check: missing.list: No such file or directory\n"
                 "velkan-check: 1 of 1 image has findings\n",
                 2},
        ListCase{"QuietSaysNothing", {"-q", "--files-from", "list"}, "blink.bin\nclean.bin\n", "",
                 "", "", 1},
        ListCase{"QuietWinsOverJson", {"--json", "--quiet", "clean.bin", "clean.bin"}, "", "", "",
                 "", 0},
        ListCase{"QuietStillTellsTrouble", {"-q", "--files-from", "list"}, "missing.bin\nclean.bin\n",
                 "", "", "velkan-check: missing.bin: No such file or directory\n", 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CheckListJson, OverAListIsOneDocument) {
    const Fleet fleet;
    fleet.list("clean.bin\nmissing.bin\npower.bin\n");
    const RunResult r = fleet.check({"--json", "--files-from", "list"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "velkan-check: missing.bin: No such file or directory\n"
              "velkan-check: 1 of 2 images has findings; 1 could not be read\n");
    const json doc = json::parse(r.out);
    ASSERT_EQ(doc["images"].size(), 2u);
    EXPECT_EQ(doc["images"][1]["file"], "power.bin");
    EXPECT_EQ(doc["images"][1]["findings"].size(), 2u);
}

// A name with a terminal escape sequence and a newline that would forge a
// finding line of another image.
TEST(CheckFileNames, AreShownEscapedInTextAndExactInJson) {
    const Fleet fleet;
    const std::string odd = "\x1b[31mred\nclean.bin: all good";
    const std::string shown = "\\e[31mred\\nclean.bin: all good";
    fleet.write(odd, {{1542, 0x31}});
    const RunResult r = fleet.check({odd, odd + ".missing"});
    EXPECT_EQ(r.out, shown + ": [led] led_blink_rate: value 3 is not defined (LED Blink Rate)\n");
    EXPECT_EQ(r.err,
              "velkan-check: " + shown + ".missing: No such file or directory\n"
              "velkan-check: 1 of 1 image has findings; 1 could not be read\n");
    EXPECT_EQ(json::parse(fleet.check({"--json", odd}).out)["images"][0]["file"], odd);
}

}  // namespace
}  // namespace before_a_flash

}  // namespace velkan::test
