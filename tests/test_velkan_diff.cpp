// velkan-diff as a process: two images, many images, a reference, and the
// JSON of each, read back with an independent parser. The trouble that
// leaves nothing on standard output is in test_companion.cpp with that of
// every companion.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/preload/fail_io.h"
#include "tests/process.h"
#include "model/load.h"
#include "tests/support.h"
#include "writers/json_compact.h"

namespace velkan::test {

// velkan-diff as a process: what it lists and its cmp-like exit statuses.
// The trouble cases, with those of every companion, are in test_companion.cpp.
namespace two_images {
namespace {

// A copy of the sample with some bytes changed, written into the directory.
std::string sample_with(const TempDir& dir, const std::string& name, std::vector<Byte> changes) {
    // The whole image is read afresh on every call, so changes made for one copy do not carry over
    // into the next.
    std::string bytes = read_file(kSample);
    // at() throws when an offset lies past the image, so a mistyped offset fails the test instead
    // of writing outside the string.
    for (const Byte& b : changes) bytes.at(b.offset) = static_cast<char>(b.value);
    const std::string path = dir.file(name);
    // The iterator range turns each char back into an unsigned byte modulo 256. A changed value of
    // 255 is held as char -1 where char is signed and comes back as 255.
    write_file(path, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    return path;
}

// The order of the arguments matters to the expected text: a gives the "---" line and the left
// side of each arrow, b the "+++" line and the right side.
RunResult diff(const std::string& a, const std::string& b, const RunOptions& options = {}) {
    return run({VELKAN_DIFF, a, b}, options);
}

// The two lines that open any difference, naming the images as given.
std::string header(const std::string& a, const std::string& b) {
    // Equal images print no header, so tests that expect equality compare with an empty string and
    // leave this out.
    return "--- " + a + "\n+++ " + b + "\n";
}

TEST(Diff, EqualImagesPrintNothing) {
    const RunResult r = diff(kSample, kSample);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST(Diff, OneChangedSettingIsTheOnlyLineAfterTheHeader) {
    TempDir dir;
    // Byte 1688 holds the device of the second sensor, 2 in the sample. One byte is one whole
    // setting here, so a single line is expected.
    const std::string b = sample_with(dir, "b.bin", {{1688, 255}});
    const RunResult r = diff(kSample, b);
    EXPECT_EQ(r.out, header(kSample, b) +
                         "[Temperature Sensor Settings / Sensor 2] Device ID: 2 (LM73) -> 255 (Disabled)\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
}

TEST(Diff, ValuesWithoutDescriptionsAndSignedCounts) {
    TempDir dir;
    // 0x11 and 0x31 differ in bits 4-5, which go from 1 to 3; 3 has no description, so no
    // parentheses follow it. Byte 1719 is the top byte of a little-endian 32-bit count: 0x1DCF32B0
    // is 500118192, and 0xFFCF32B0 read as signed is -3198288.
    const std::string b = sample_with(dir, "b.bin", {{1542, 0x31}, {1719, 0xFF}});
    const RunResult r = diff(kSample, b);
    EXPECT_EQ(r.out,
              header(kSample, b) +
                  "[Led Settings] LED Blink Rate: 1 (500ms) -> 3\n"
                  "[Low Level Format Settings] Max LBA Count for 512B Sectors: 500118192 -> -3198288\n");
    EXPECT_EQ(r.status, 1);
}

// Unless --bytes (see DiffBeforeAFlash); the reserved bits of a byte that
// settings read do count.
TEST(Diff, BytesNoSettingReadsDoNotCount) {
    TempDir dir;
    // The tag at the start, byte 1625 between read scrub fields and a byte
    // past the SMART table.
    const RunResult r =
        diff(kSample, sample_with(dir, "b.bin", {{0, 'X'}, {1625, 9}, {1916, 1}}));
    // The header is held back as well when no line follows it, so the two files look equal both in
    // the output and in the status although three bytes differ.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 0);
}

TEST(Diff, OtherPowerManagementLayoutIsListedAsOnlyInOneImage) {
    TempDir dir;
    // Byte 1678 selects which set of power settings is read. Changing it from 1 to 2 alters the
    // meaning of the bytes around it, though no other byte of the file changes.
    const std::string v2 = sample_with(dir, "v2.bin", {{1678, 2}});
    const RunResult r = diff(kSample, v2);
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> lines = split_lines(r.out);
    // The terms are the header, the version, the settings found in layout 2 alone, the power
    // settings and the two DevSleep settings found in layout 1 alone, and one reserved byte. That
    // puts the version at index 2, layout 2 at 3-18, layout 1 at 19-35 and the reserved byte at
    // 36.
    ASSERT_EQ(lines.size(), 2u + 1u + 16u + 15u + 2u + 1u);
    EXPECT_EQ(lines[2], "[Power Managment Settings] Power Management Version: 1 (B02) -> 2 (B01)");
    EXPECT_EQ(lines[3], "[Power Managment Settings] Active State Power Mode: only in B: 1 (PS0)");
    EXPECT_EQ(lines[19], "[Power Managment Settings] PS1 Support: only in A: 1 (Yes)");
    EXPECT_EQ(lines[35], "[DevSleep Settings] DevSleep Wakeup with COMWAKE: only in A: 2 (Supported)");
    // Layout 1 reads all of byte 1669; layout 2 only its bits 0-3.
    EXPECT_EQ(lines[36], "[Reserved] byte 1669: 0x00 -> 0x30");

    // Swapping the images must keep the number of lines and turn each one round: "only in A"
    // becomes "only in B", and the reserved values change sides.
    const RunResult back = diff(v2, kSample);
    EXPECT_EQ(split_lines(back.out).size(), lines.size());
    EXPECT_NE(back.out.find("PS1 Support: only in B: 1 (Yes)\n"), std::string::npos);
    EXPECT_NE(back.out.find("[Reserved] byte 1669: 0x30 -> 0x00\n"), std::string::npos);
}

TEST(Diff, SmartEntriesAreComparedByIndex) {
    TempDir dir;
    // Entry 7 begins at 1796 + 28 = 1824. Its threshold is already 0, so clearing the other three
    // bytes makes it empty. Entry 9 gets a threshold of 42 and keeps attribute 0, which shows that
    // an entry counts as empty when its four bytes are 0, not just its attribute.
    const std::string b = sample_with(
        dir, "b.bin", {{entry(7), 0}, {entry(7) + 1, 0}, {entry(7) + 3, 0}, {entry(9) + 2, 42}});
    const RunResult r = diff(kSample, b);
    // The threshold is printed in decimal, the attribute, internal id and flag in hex. The entries
    // are matched by position, so the entry lost at 07 and the one gained at 09 are two separate
    // lines.
    EXPECT_EQ(r.out, header(kSample, b) +
                         "[SMART] 07: 0xf1 0x0c 0 0x32 -> empty\n"
                         "[SMART] 09: empty -> 0x00 0x00 42 0x00\n");
    EXPECT_EQ(r.status, 1);
}

TEST(Diff, TheLastSmartEntryCounts) {
    TempDir dir;
    // Entry 29 covers bytes 1796 + 116 = 1912 to 1915, right before byte 1916, which no setting
    // reads. A loop that stopped one entry early would miss the threshold going from 50 to 51. The
    // attribute is the same in both files, so the threshold alone makes the difference.
    const std::string a = sample_with(dir, "a.bin", {{entry(29), 0xC2}, {entry(29) + 2, 50}});
    const std::string b = sample_with(dir, "b.bin", {{entry(29), 0xC2}, {entry(29) + 2, 51}});
    const RunResult r = diff(a, b);
    EXPECT_EQ(r.out, header(a, b) + "[SMART] 29: 0xc2 0x00 50 0x00 -> 0xc2 0x00 51 0x00\n");
    EXPECT_EQ(r.status, 1);
}

TEST(Diff, TruncatedImageShowsTheBytesReadBeforeTheZeroedSettings) {
    TempDir dir;
    std::string bytes = read_file(kSample);
    // Cutting at 2048 drops the last 1536 bytes. Settings stored there then read as 0 and show up
    // as changes, which is why the line with the bytes read has to come first: it explains the
    // zeros after it.
    bytes.resize(2048);
    const std::string short_path = dir.file("short.bin");
    write_file(short_path, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    const RunResult r = diff(kSample, short_path);
    EXPECT_EQ(r.out,
              header(kSample, short_path) +
                  "[Image] bytes read: 3584 -> 2048\n"
                  "[Host Protected Area] Host Protected Access: 1 (Reset only if SSP is disabled) -> 0 "
                  "(Always Reset HPA State On COMRESET)\n"
                  "[End of Life Behavior] Enable End of Life: 1 (EOL Enabled) -> 0 (Default (EOL Enabled))\n"
                  "[End of Life Behavior] EOL Threshold 1 Type: 1 (SSD Life Left) -> 0 (Default (SSD Life Left))\n"
                  "[End of Life Behavior] EOL Threshold 1 Percentage: 10 -> 0\n"
                  "[End of Life Behavior] EOL Threshold 1 Behavior: 1 (Light Write Throttling) -> 0 "
                  "(Default (Light Write Throttling))\n"
                  "[End of Life Behavior] EOL Threshold 2 Type: 1 (SSD Life Left) -> 0 (Default (SSD Life Left))\n"
                  "[End of Life Behavior] EOL Threshold 2 Percentage: 5 -> 0\n"
                  "[End of Life Behavior] EOL Threshold 2 Behavior: 1 (Heavy Write Throttling) -> 0 "
                  "(Default (Heavy Write Throttling))\n");
    EXPECT_EQ(r.status, 1);
}

TEST(Diff, ShorterFileWithTheSameSettingsDiffersOnlyInBytesRead) {
    // Every setting in the second chunk is 0 in an all-zero image, so only
    // the length of the file tells the two apart.
    TempDir dir;
    // Both files hold zeros, so byte 1678 selects layout 0 in both and no setting is present in
    // just one of them.
    write_file(dir.file("full.bin"), std::vector<std::uint8_t>(3584, 0));
    write_file(dir.file("short.bin"), std::vector<std::uint8_t>(2048, 0));
    // With the working directory set, the images can be named by bare file names, and the header
    // repeats them just as they were given.
    const RunResult r = run({VELKAN_DIFF, "short.bin", "full.bin"}, {.cwd = dir.path()});
    EXPECT_EQ(r.out, header("short.bin", "full.bin") + "[Image] bytes read: 2048 -> 3584\n");
    EXPECT_EQ(r.status, 1);
}

TEST(Diff, StandardInputAsOneImage) {
    // The sample is compared with its own bytes sent through a pipe, so a byte lost or altered on
    // the way in would show up as a difference.
    const RunResult same = diff("-", kSample, {.stdin_text = read_file(kSample)});
    EXPECT_EQ(same.out, "");
    EXPECT_EQ(same.status, 0);

    TempDir dir;
    const std::string b = sample_with(dir, "b.bin", {{1688, 255}});
    // Here standard input is the second image, so the changed value 255 is on the left and the
    // sample's 2 on the right, the reverse of the earlier one-setting test.
    const RunResult r = diff(b, "-", {.stdin_text = read_file(kSample)});
    EXPECT_EQ(r.out, header(b, "-") +
                         "[Temperature Sensor Settings / Sensor 2] Device ID: 255 (Disabled) -> 2 (LM73)\n");
    EXPECT_EQ(r.status, 1);
}

TEST(Diff, OptionsMayFollowTheImages) {
    TempDir dir;
    const std::string b = sample_with(dir, "b.bin", {{1688, 255}});
    // The flag comes after both operands, so option parsing must not stop at the first file name;
    // otherwise "-q" would count as a third image.
    const RunResult r = run({VELKAN_DIFF, kSample, b, "-q"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
}

// One row of the table below. The field different chooses what is compared with the sample, a
// changed copy or the sample itself, and status must agree with it: 1 for a difference, 0 for
// none.
struct QuietCase {
    const char* name;
    const char* flag;
    bool different;
    int status;
};

void PrintTo(const QuietCase& c, std::ostream* os) { *os << c.name; }

// The fixture has no state. It exists to give TEST_P and INSTANTIATE_TEST_SUITE_P a shared suite
// name and parameter type.
class DiffQuiet : public ::testing::TestWithParam<QuietCase> {};

// Only the status tells; nothing is written, so even a full standard output
// is no trouble.
TEST_P(DiffQuiet, WritesNothingAndTellsByStatus) {
    const QuietCase& c = GetParam();
    TempDir dir;
    // When the images are to be equal, b is the sample's own path and no file is written.
    const std::string b = c.different ? sample_with(dir, "b.bin", {{1542, 0x31}}) : kSample;
    // On Linux a write to /dev/full fails for lack of space, so output that was attempted and lost
    // can still surface in the status or on standard error. The reference to each option set stays
    // valid because the braced list lives as long as the loop.
    for (const RunOptions& options : {RunOptions{}, RunOptions{.stdout_path = "/dev/full"}}) {
        const RunResult r = run({VELKAN_DIFF, c.flag, kSample, b}, options);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, c.status);
    }
}

// The lambda takes the test name from the case. GoogleTest accepts letters, digits and underscores
// there and needs the names to be unique within the suite, so a new row needs a name of its own
// without spaces or dashes.
INSTANTIATE_TEST_SUITE_P(Images, DiffQuiet,
                         ::testing::Values(QuietCase{"Equal", "-q", false, 0},
                                           QuietCase{"Different", "-q", true, 1},
                                           QuietCase{"LongEqual", "--quiet", false, 0},
                                           QuietCase{"LongDifferent", "--quiet", true, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Diff, QuietWinsOverJson) {
    TempDir dir;
    // Both options are given with images that differ, so a JSON document would certainly have
    // something to say; the empty output shows that the quiet option decides, and the status still
    // reports the difference.
    const RunResult r =
        run({VELKAN_DIFF, "--json", "-q", kSample, sample_with(dir, "b.bin", {{1542, 0x31}})});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
}
}  // namespace
}  // namespace two_images

// velkan-diff --json as a process, read back with an independent JSON parser.
namespace two_images_json {
namespace {

using nlohmann::json;

TEST(DiffJson, EqualImagesGiveADocumentWithEmptyLists) {
    const RunResult r = run({VELKAN_DIFF, "--json", kSample, kSample});
    EXPECT_EQ(r.status, 0);
    const json doc = json::parse(r.out);
    // Comparing parsed values ignores white space and the order of members, but an added or
    // missing member fails. The sample's path is pasted into the expected JSON unescaped, so the
    // source directory must contain no quote or backslash.
    EXPECT_EQ(doc, json::parse(R"({"format_version": 2,
        "a": {"file": ")" + kSample + R"(", "bytes_read": 3584},
        "b": {"file": ")" + kSample + R"(", "bytes_read": 3584},
        "differences": [], "smart": [], "reserved": []})"));
    // The parser skips trailing white space, so the final newline has to be checked on the raw
    // text. Empty output would already have made json::parse throw, so back() has a character to
    // return.
    EXPECT_EQ(r.out.back(), '\n');
}

TEST(DiffJson, EveryKindOfDifference) {
    TempDir dir;
    std::string bytes = read_file(kSample);
    bytes.at(1688) = '\xFF';    // Sensor 2 Device ID: 2 (LM73) -> 255 (Disabled)
    bytes.at(1678) = 2;         // the other power-management layout
    bytes.at(entry(7) + 3) = 0x33;
    for (unsigned i = 0; i < 4; ++i) bytes.at(entry(0) + i) = 0;
    bytes.at(entry(29)) = 1;
    bytes.resize(2048);  // and everything in the second chunk reads 0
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
        "offset": 1678, "low_bit": 0, "high_bit": 3,
        "a": {"value": 1, "description": "B02"}, "b": {"value": 2, "description": "B01"}})"));
    EXPECT_TRUE(d[1]["a"].is_null());
    EXPECT_EQ(d[1]["b"], json::parse(R"({"value": 1, "description": "PS0"})"));
    EXPECT_EQ(d[17]["label"], "PS1 Support");
    EXPECT_EQ(d[17]["a"], json::parse(R"({"value": 1, "description": "Yes"})"));
    EXPECT_TRUE(d[17]["b"].is_null());
    const json sensor = json::parse(R"({"section_title": "Temperature Sensor Settings",
        "section_key": "temperature_sensors", "group": "Sensor 2", "label": "Device ID",
        "key": "sensor_2_device_id", "offset": 1688, "low_bit": 0, "high_bit": 7,
        "a": {"value": 2, "description": "LM73"}, "b": {"value": 255, "description": "Disabled"}})");
    EXPECT_EQ(d[34], sensor);
    EXPECT_EQ(d.back()["label"], "EOL Threshold 2 Behavior");
    EXPECT_EQ(d.back()["b"], json::parse(R"j({"value": 0, "description": "Default (Heavy Write Throttling)"})j"));

    EXPECT_EQ(doc["smart"], json::parse(R"([
        {"index": 0, "a": {"attribute": 5, "internal_id": 1, "threshold": 10, "flag": 51}, "b": null},
        {"index": 7, "a": {"attribute": 241, "internal_id": 12, "threshold": 0, "flag": 50},
                     "b": {"attribute": 241, "internal_id": 12, "threshold": 0, "flag": 51}},
        {"index": 29, "a": null, "b": {"attribute": 1, "internal_id": 0, "threshold": 0, "flag": 0}}])"));

    EXPECT_EQ(doc["reserved"], json::parse(R"([{"offset": 1669, "a": 0, "b": 48}])"));

    // The text form lists the same differences: the header, the bytes read,
    // then one line for each setting, SMART entry and reserved byte.
    const RunResult text = run({VELKAN_DIFF, kSample, dir.file("b.bin")});
    EXPECT_EQ(split_lines(text.out).size(),
              2 + 1 + d.size() + doc["smart"].size() + doc["reserved"].size());
}

TEST(DiffJson, FileNamesThatAreNotUtf8StayValidJson) {
    TempDir dir;
    const std::string odd = dir.file("odd\xFF\"name\".bin");
    write_file(odd, std::vector<std::uint8_t>(3584, 0));
    const RunResult r = run({VELKAN_DIFF, "--json", odd, kSample});
    EXPECT_EQ(r.status, 1);
    const json doc = json::parse(r.out);
    EXPECT_EQ(doc["a"]["file"], dir.file("odd\xEF\xBF\xBD\"name\".bin"));
}

#ifdef VELKAN_JSON
// Every setting difference, in each form of the document, lies where
// velkan-json says its setting does: the same offset, low_bit and high_bit.
// The images are of the power-management layouts 0, 1, 2 and 15, so that
// settings only one image prints are among the differences, and 32-bit
// counts.
struct DifferencesCase {
    const char* name;
    std::vector<std::string> args;  // after --json
    std::vector<std::string> keys;  // some of the settings that differ
};

void PrintTo(const DifferencesCase& c, std::ostream* os) { *os << c.name; }

class DiffJsonFields : public ::testing::TestWithParam<DifferencesCase> {};

const std::string kAllOnes = VELKAN_SOURCE_DIR "/tests/fuzz/corpus/all_ones.bin";
const std::string kLayout2 = VELKAN_SOURCE_DIR "/tests/fuzz/corpus/pm_v2.bin";
const std::string kZeros = VELKAN_SOURCE_DIR "/tests/fuzz/corpus/empty.bin";

TEST_P(DiffJsonFields, EachDifferenceHasItsSettingsOffsetAndBits) {
    const auto field_of = [](const json& s) {
        return json{{"offset", s["offset"]}, {"low_bit", s["low_bit"]}, {"high_bit", s["high_bit"]}};
    };
    // Where velkan-json puts each setting, over every layout.
    std::map<std::string, json> fields;
    for (const std::string& image : {kSample, kAllOnes, kLayout2, kZeros}) {
        const RunResult r = run({VELKAN_JSON, image});
        ASSERT_EQ(r.status, 0) << image;
        const json document = json::parse(r.out);
        for (const json& section : document["sections"])
            for (const json& s : section["settings"]) fields[s["key"].get<std::string>()] = field_of(s);
    }
    std::vector<std::string> argv = {VELKAN_DIFF, "--json"};
    argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
    const RunResult r = run(argv);
    ASSERT_EQ(r.status, 1) << r.err;
    const json doc = json::parse(r.out);
    std::vector<json> differences;
    if (doc.contains("reference")) {
        for (const json& image : doc["images"])
            differences.insert(differences.end(), image["differences"].begin(), image["differences"].end());
    } else {
        differences.assign(doc["differences"].begin(), doc["differences"].end());
    }
    std::set<std::string> keys;
    for (const json& d : differences) {
        const std::string key = d["key"];
        keys.insert(key);
        ASSERT_TRUE(fields.contains(key)) << key;
        EXPECT_EQ(field_of(d), fields[key]) << key;
    }
    for (const std::string& key : GetParam().keys) EXPECT_TRUE(keys.contains(key)) << key;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, DiffJsonFields,
    ::testing::Values(
        DifferencesCase{"TwoImages", {kSample, kAllOnes}, {"led_blink_rate", "max_lba_count_512"}},
        // Settings only in A and only in B.
        DifferencesCase{"TwoLayouts", {kSample, kLayout2}, {"ps1_support", "active_state_power_mode"}},
        DifferencesCase{"Tally",
                        {kSample, kAllOnes, kLayout2, kZeros},
                        {"ps1_support", "active_state_power_mode", "max_lba_count_512"}},
        DifferencesCase{"Reference",
                        {"--reference", kSample, kAllOnes, kLayout2, kZeros},
                        {"ps1_support", "active_state_power_mode", "max_lba_count_512"}}),
    [](const auto& info) { return std::string(info.param.name); });
#endif

}  // namespace
}  // namespace two_images_json

// velkan-diff over more than two images, from path lists and against a
// reference, as a process. The trouble that leaves nothing on standard
// output is in test_companion.cpp with that of every companion.
namespace many_images {
namespace {

using nlohmann::json;

// Four small images in a fresh directory, named relative to it: a.bin has
// power-management layout 1 and zeros elsewhere; b.bin sets the LED blink
// rate and SMART entry 7; c.bin the second sensor's device and is only the
// first 2048 bytes; d.bin uses layout 2.
class Fixtures {
public:
    // The member dir is constructed before this body runs, so the writes below have a directory to
    // go to. The other images start as copies of base, so each differs from a.bin only in what is
    // set here, and the expected tally depends on that.
    Fixtures() {
        std::vector<std::uint8_t> base(3584, 0);
        // With layout 1 in the base image, changing this one byte in d.bin is enough to make the
        // settings of both layouts appear as absent somewhere.
        base[1678] = 1;
        write("a.bin", base);
        std::vector<std::uint8_t> b = base;
        // 0x20 puts 2 into bits 4-5, the blink rate. The value has no description, so the outputs
        // show a bare 2.
        b[1542] = 0x20;
        const std::uint8_t smart_7[] = {0xF1, 0x0C, 0, 0x32};
        // Entry 7 lies at bytes 1824-1827. The four values match the sample's entry 7: attribute
        // 0xf1, internal id 0x0c, threshold 0, flag 0x32.
        std::copy(std::begin(smart_7), std::end(smart_7), b.begin() + 1796 + 7 * 4);
        write("b.bin", b);
        std::vector<std::uint8_t> c = base;
        c[1688] = 2;
        // The sensor byte at 1688 is below 2048 and survives the cut. The bytes removed are zeros,
        // so the settings read from them do not change and the length is the one other difference.
        c.resize(2048);
        write("c.bin", c);
        std::vector<std::uint8_t> d = base;
        d[1678] = 2;
        write("d.bin", d);
    }

    // The options are taken by value, so the working directory can be set here while standard
    // input or output chosen by the caller is kept. A cwd passed in by a test is overwritten.
    RunResult diff(std::vector<std::string> args, RunOptions options = {}) const {
        args.insert(args.begin(), VELKAN_DIFF);
        options.cwd = dir.path();
        return run(args, options);
    }

    // A list of paths in the directory, each ended by the separator.
    std::string list(const std::vector<std::string>& paths, char separator = '\n') const {
        std::string text;
        for (const std::string& p : paths) {
            text += p;
            // push_back stores the separator even when it is a NUL, which appending a C string
            // would drop. The last path gets one too, so {"b.bin"} becomes "b.bin" and a newline.
            text.push_back(separator);
        }
        return text;
    }
    void write_list(const std::string& name, const std::string& text) const {
        // The bytes are copied by the string's length, so a list with NUL separators is written
        // whole instead of ending at its first path.
        write_file(dir.file(name), std::vector<std::uint8_t>(text.begin(), text.end()));
    }

    TempDir dir;

private:
    void write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        write_file(dir.file(name), bytes);
    }
};

// The order counts: the JSON tests refer to these images by position, a.bin as 0 up to d.bin as 3.
const std::vector<std::string> kFour = {"a.bin", "b.bin", "c.bin", "d.bin"};

// What velkan-diff a.bin b.bin c.bin d.bin prints: the bytes read, the LED
// blink rate, the layout and the settings of each layout (absent in the
// images of the other), the sensor and the SMART entry.
const std::string kFourTally =
        "[Image] bytes read: 2 values in 4 images\n"
        "  3584: 3 images\n"
        "  2048: 1 image: c.bin\n"
        "[Led Settings] LED Blink Rate: 2 values in 4 images\n"
        "  0 (250ms): 3 images\n"
        "  2: 1 image: b.bin\n"
        "[Power Managment Settings] Power Management Version: 2 values in 4 images\n"
        "  1 (B02): 3 images\n"
        "  2 (B01): 1 image: d.bin\n"
        "[Power Managment Settings] Active State Power Mode: 2 values in 4 images\n"
        "  absent: 3 images\n"
        "  0 (Default): 1 image: d.bin\n"
        "[Power Managment Settings] DIPM Behavior in Active State: 2 values in 4 images\n"
        "  absent: 3 images\n"
        "  0 (Default): 1 image: d.bin\n"
        "[Power Managment Settings] HIPM Behavior in Active State: 2 values in 4 images\n"
        "  absent: 3 images\n"
        "  0 (Default): 1 image: d.bin\n"
        "[Power Managment Settings] Auto Idle Enable: 2 values in 4 images\n"
        "  absent: 3 images\n"
        "  0 (Default): 1 image: d.bin\n"
        "[Power Managment Settings] Idle State Power Mode: 2 values in 4 images\n"
        "  absent: 3 images\n"
        "  0 (Default): 1 image: d.bin\n"
        "[Power Managment Settings] DIPM Behavior in Idle State: 2 values in 4 images\n"
        "  absent: 3 images\n"
        "  0 (Default): 1 image: d.bin\n"
        "[Power Managment Settings] HIPM Behavior in Idle State: 2 values in 4 images\n"
        "  absent: 3 images\n"
        "  0 (Default): 1 image: d.bin\n"
        "[Power Managment Settings] Standby State Power Mode: 2 values in 4 images\n"
        "  absent: 3 images\n"
        "  0 (Default): 1 image: d.bin\n"
        "[Power Managment Settings] DIPM Behavior in Standby State: 2 values in 4 images\n"
        "  absent: 3 images\n"
        "  0 (Default): 1 image: d.bin\n"
        "[Power Managment Settings] HIPM Behavior in Standby State: 2 values in 4 images\n"
        "  absent: 3 images\n"
        "  0 (Default): 1 image: d.bin\n"
        "[Power Managment Settings] Sleep State Power Mode: 2 values in 4 images\n"
        "  absent: 3 images\n"
        "  0 (Default): 1 image: d.bin\n"
        "[Power Managment Settings] DIPM Behavior in Sleep State: 2 values in 4 images\n"
        "  absent: 3 images\n"
        "  0 (Default): 1 image: d.bin\n"
        "[Power Managment Settings] HIPM Behavior in Sleep State: 2 values in 4 images\n"
        "  absent: 3 images\n"
        "  0 (Default): 1 image: d.bin\n"
        "[Power Managment Settings] Auto slumber timer: 2 values in 4 images\n"
        "  absent: 3 images\n"
        "  0: 1 image: d.bin\n"
        "[Power Managment Settings] CMU power down: 2 values in 4 images\n"
        "  absent: 3 images\n"
        "  0 (Default): 1 image: d.bin\n"
        "[Power Managment Settings] Dual-align BIST Feature: 2 values in 4 images\n"
        "  absent: 3 images\n"
        "  0 (Default): 1 image: d.bin\n"
        "[Power Managment Settings] PS1 Support: 2 values in 4 images\n"
        "  0 (Default): 3 images\n"
        "  absent: 1 image: d.bin\n"
        "[Power Managment Settings] HIPM Support: 2 values in 4 images\n"
        "  0 (Default): 3 images\n"
        "  absent: 1 image: d.bin\n"
        "[Power Managment Settings] DIPM Support: 2 values in 4 images\n"
        "  0 (Default): 3 images\n"
        "  absent: 1 image: d.bin\n"
        "[Power Managment Settings] Auto-Partial to Slumber Timer for Active PS0 State: 2 values in 4 images\n"
        "  0 (Default (10 ms)): 3 images\n"
        "  absent: 1 image: d.bin\n"
        "[Power Managment Settings] Auto-Partial to Slumber Timer PS States other than PS0: 2 values in 4 images\n"
        "  0 (Default (0 ms)): 3 images\n"
        "  absent: 1 image: d.bin\n"
        "[Power Managment Settings] HIPM Auto-Partial Slumber Behavior: 2 values in 4 images\n"
        "  0 (Default): 3 images\n"
        "  absent: 1 image: d.bin\n"
        "[Power Managment Settings] w76b9 Supports Partial and Slumber IPM States (HIPM): 2 values in 4 images\n"
        "  0 (Default): 3 images\n"
        "  absent: 1 image: d.bin\n"
        "[Power Managment Settings] w76b13 Supports Host Automatic Partial to Slumber Transitions (HIPM): 2 values in 4 images\n"
        "  0 (Default): 3 images\n"
        "  absent: 1 image: d.bin\n"
        "[Power Managment Settings] w76b14 Supports Device Automatic Partial to Slumber Transitions (DIPM): 2 values in 4 images\n"
        "  0 (Default): 3 images\n"
        "  absent: 1 image: d.bin\n"
        "[Power Managment Settings] w78b3 Supports Device Initiating Interface Power Management Request: 2 values in 4 images\n"
        "  0 (Default): 3 images\n"
        "  absent: 1 image: d.bin\n"
        "[Power Managment Settings] Auto Quick Idle Timer: 2 values in 4 images\n"
        "  0 (Default (50ms)): 3 images\n"
        "  absent: 1 image: d.bin\n"
        "[Power Managment Settings] DIPM Slumber COMWAKE: 2 values in 4 images\n"
        "  0 (Default (Disabled)): 3 images\n"
        "  absent: 1 image: d.bin\n"
        "[Power Managment Settings] w79b7 Supports Device APS Software Settings Preservation (SSP): 2 values in 4 images\n"
        "  0 (Default): 3 images\n"
        "  absent: 1 image: d.bin\n"
        "[Power Managment Settings] w78b10 Supports DIPM Software Settings Preservation (SSP): 2 values in 4 images\n"
        "  0 (Default): 3 images\n"
        "  absent: 1 image: d.bin\n"
        "[Power Managment Settings] Auto PS1: 2 values in 4 images\n"
        "  0 (Default (750ms)): 3 images\n"
        "  absent: 1 image: d.bin\n"
        "[DevSleep Settings] DevSleep Support: 2 values in 4 images\n"
        "  0 (Default): 3 images\n"
        "  absent: 1 image: d.bin\n"
        "[DevSleep Settings] DevSleep Wakeup with COMWAKE: 2 values in 4 images\n"
        "  0 (Default): 3 images\n"
        "  absent: 1 image: d.bin\n"
        "[Temperature Sensor Settings / Sensor 2] Device ID: 2 values in 4 images\n"
        "  0 (Default): 3 images\n"
        "  2 (LM73): 1 image: c.bin\n"
        "[SMART] 07: 2 values in 4 images\n"
        "  empty: 3 images\n"
        "  0xf1 0x0c 0 0x32: 1 image: b.bin\n";

TEST(DiffMany, EachValueWithTheImagesThatHoldIt) {
    const Fixtures f;
    const RunResult r = f.diff(kFour);
    // In the tally the value held by most images comes first and gives just a count; the rarer
    // value also names its images. c.bin lacks the second chunk, but the other images hold 0
    // there, so the shortness adds the block on bytes read and nothing more.
    EXPECT_EQ(r.out, kFourTally);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
}

TEST(DiffMany, EqualImagesPrintNothing) {
    const Fixtures f;
    // The same file given four times counts as four images. They agree, so neither a tally nor a
    // count of images is printed.
    const RunResult r = f.diff({"a.bin", "a.bin", "a.bin", "a.bin"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST(DiffMany, StandardInputAsOneOfTheImages) {
    const Fixtures f;
    const RunResult r =
        f.diff({"a.bin", "b.bin", "-", "d.bin"}, {.stdin_text = read_file(f.dir.file("c.bin"))});
    // Standard input takes the place of c.bin and has its contents, so order and counts stay the
    // same. Both lines that name c.bin, for the bytes read and the sensor, must now show "-".
    EXPECT_EQ(r.out, replaced(kFourTally, "c.bin", "-"));
    EXPECT_EQ(r.status, 1);
}

// Two images in all, however they are named, are compared as two.
TEST(DiffMany, TwoImagesFromAListAreComparedAsTwo) {
    const Fixtures f;
    const RunResult two = f.diff({"a.bin", "b.bin"});
    ASSERT_EQ(two.status, 1);
    // This fixed text is checked once, and the runs below are compared with it. Its arrows and
    // header show the two-image form, which is quite different from the tally used for three or
    // more images.
    EXPECT_EQ(two.out, "--- a.bin\n+++ b.bin\n"
                       "[Led Settings] LED Blink Rate: 0 (250ms) -> 2\n"
                       "[SMART] 07: empty -> 0xf1 0x0c 0 0x32\n");
    f.write_list("list", f.list({"a.bin", "b.bin"}));
    // The first run takes both images from the list file, the second takes one from the command
    // line and one from a list on standard input. The first element spells out its type because
    // the loop cannot deduce one from nested braces alone.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--files-from", "list"}, {"a.bin", "--files-from", "-"}}) {
        // Both runs are given this input, but the first does not name "-" in its arguments, so the
        // text matters for the second.
        const RunResult r = f.diff(args, {.stdin_text = f.list({"b.bin"})});
        EXPECT_EQ(r.out, two.out);
        EXPECT_EQ(r.status, 1);
    }
}

struct ListCase {
    const char* name;
    std::vector<std::string> options;  // before the list's name
    // The separator has to fit the options: a NUL belongs with -0 or --null, a newline with
    // neither of them.
    char separator;
    // When true the list goes in through standard input and is named "-"; otherwise it is read
    // from the file called list.
    bool on_stdin;
};

void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class DiffFilesFrom : public ::testing::TestWithParam<ListCase> {};

// The list and the command line together name the images; one that cannot
// be opened or read gets its message and is left out, and the others are
// still compared: with a reference, and without.
TEST_P(DiffFilesFrom, LeavesOutAnImageThatCannotBeReadAndSaysSo) {
    const ListCase& c = GetParam();
    const Fixtures f;
    // On Linux a directory can be opened for reading, and it is the read that fails, whereas a
    // missing file already fails to open. The two bad paths therefore exercise both stages.
    std::filesystem::create_directory(f.dir.file("folder"));
    // The bad paths stand between good ones, so stopping at the first failure would lose c.bin and
    // d.bin and change the output.
    const std::string text = f.list({"b.bin", "missing.bin", "c.bin", "folder", "d.bin"}, c.separator);
    const std::string err =
        "velkan-diff: missing.bin: No such file or directory\nvelkan-diff: folder: Is a directory\n";
    f.write_list("list", text);
    for (const bool reference : {false, true}) {
        std::vector<std::string> args = c.options;
        // a.bin is either the first of the images or the value of --reference, and it goes before
        // the list options. For the NUL case this builds "a.bin -0 --files-from list" and then
        // "--reference a.bin -0 --files-from list".
        args.insert(args.begin(), reference ? "--reference" : "a.bin");
        if (reference) args.insert(args.begin() + 1, "a.bin");
        // The name has to be added last, because --files-from ends the options of every case and
        // takes the argument after it.
        args.push_back(c.on_stdin ? "-" : "list");
        RunOptions options;
        if (c.on_stdin) options.stdin_text = text;
        const RunResult r = f.diff(args, options);
        // The expected text comes from a run given just the readable images, so counts such as "in
        // 4 images" must leave out the two that failed.
        const RunResult readable =
            reference ? f.diff({"--reference", "a.bin", "b.bin", "c.bin", "d.bin"}) : f.diff(kFour);
        EXPECT_EQ(r.err, err) << "reference " << reference;
        EXPECT_EQ(r.out, readable.out) << "reference " << reference;
        // The images that were read do differ, which alone would give 1; trouble takes precedence
        // and gives 2.
        EXPECT_EQ(r.status, 2) << "reference " << reference;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, DiffFilesFrom,
    ::testing::Values(ListCase{"LinesInAFile", {"--files-from"}, '\n', false},
                      ListCase{"LinesOnStandardInput", {"--files-from"}, '\n', true},
                      ListCase{"NulSeparated", {"-0", "--files-from"}, '\0', false},
                      ListCase{"NulSeparatedOnStandardInput", {"--null", "--files-from"}, '\0', true}),
    [](const auto& info) { return std::string(info.param.name); });

// The list is read whole before any image, but not kept in memory: a list
// of 200,000 long paths takes little more than one of 20,000, and the tally
// is the same as that of its images named on the command line.
TEST(DiffMany, AListOfAnyLengthTakesLittleMemory) {
    const Fixtures f;
    std::string long_a;
    for (int i = 0; i < 100; ++i) long_a += "./";
    long_a += "a.bin";
    // Written line by line: the child's peak counts what this process holds
    // when it forks.
    const auto listed = [&](std::size_t images, std::vector<std::string> options = {}) {
        {
            std::ofstream list(f.dir.file("list"));
            list << "b.bin\nc.bin\n";
            for (std::size_t i = 3; i < images; ++i) list << long_a << '\n';
            list << "d.bin\n";
        }
        options.insert(options.end(), {"--files-from", "list"});
        return f.diff(options);
    };
    const RunResult few = listed(20'000);
    const RunResult many = listed(200'000);
    // Kept aside in a file, and read back in order.
    const json doc = json::parse(listed(20'000, {"--json"}).out);
    ASSERT_EQ(doc["images"].size(), 20'000u);
    EXPECT_EQ(doc["images"][0]["file"], "b.bin");
    EXPECT_EQ(doc["images"][1]["file"], "c.bin");
    EXPECT_EQ(doc["images"][2]["file"], long_a);
    EXPECT_EQ(doc["images"][19'998]["file"], long_a);
    EXPECT_EQ(doc["images"][19'999]["file"], "d.bin");
    EXPECT_EQ(many.status, 1);
    EXPECT_EQ(many.err, "");
    EXPECT_EQ(many.out, replaced(replaced(kFourTally, " 4 images", " 200000 images"), " 3 images",
                                 " 199999 images"));
    // Kept in memory, the 180,000 paths more would take some 40 MB.
    if (kUnderAddressSanitizer) return;  // its peak memory is its own
    EXPECT_LT(many.peak_rss_kib, few.peak_rss_kib + 4 * 1024)
        << "KiB for 20,000 paths: " << few.peak_rss_kib << ", for 200,000: " << many.peak_rss_kib;
}

// A list too long for memory that cannot be kept aside is trouble, and
// nothing is compared.
TEST(DiffMany, AListThatCannotBeKeptIsTrouble) {
    const Fixtures f;
    std::string text;
    while (text.size() < (2u << 20)) text += "a.bin\nb.bin\nc.bin\n";
    f.write_list("list", text);
    const RunResult r = run({"/usr/bin/env", "TMPDIR=" + f.dir.file("missing"), VELKAN_DIFF, "--files-from", "list"},
                            {.cwd = f.dir.path()});
    EXPECT_EQ(r.err, "velkan-diff: the list cannot be kept: No such file or directory\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 2);

    // A full disk under the temporary file, the one file written before any
    // output (messages go through stdio, which the library does not see).
    const FailingRun full = run_failing({"FAIL_IO_CALLS=write", "FAIL_IO_FD=-1", "FAIL_IO_ERRNO=ENOSPC"},
                                        {VELKAN_DIFF, "--files-from", f.dir.file("list")});
    EXPECT_EQ(full.result.err, "velkan-diff: the list cannot be kept: No space left on device\n");
    EXPECT_EQ(full.result.out, "");
    EXPECT_EQ(full.result.status, 2);
    ASSERT_FALSE(full.calls.empty());
    EXPECT_EQ(full.calls.front().result, -1);
}

// Two images of layout 0 that differ only in byte 1665, which only layout 1
// reads: told apart by --bytes as two, and in a tally with an image of
// layout 1 (a.bin) among them.
TEST(DiffMany, BytesTellApartImagesWhoseLayoutDoesNotReadThem) {
    const Fixtures f;
    std::vector<std::uint8_t> zero(3584, 0);
    write_file(f.dir.file("x.bin"), zero);
    zero[1665] = 1;
    write_file(f.dir.file("y.bin"), zero);
    EXPECT_EQ(f.diff({"--bytes", "x.bin", "y.bin"}).out,
              "--- x.bin\n+++ y.bin\n[Unread] byte 1665 differs\n");
    const RunResult r = f.diff({"--bytes", "x.bin", "y.bin", "a.bin"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("[Unread] byte 1665: not the same in all images\n"), std::string::npos) << r.out;
    const json doc = json::parse(f.diff({"--bytes", "--json", "x.bin", "y.bin", "a.bin"}).out);
    EXPECT_NE(std::find(doc["unread"].begin(), doc["unread"].end(), json::parse(R"({"first": 1665, "last": 1665})")),
              doc["unread"].end())
        << doc["unread"];
}

TEST(DiffMany, AnUnreadableImageOnTheCommandLineIsLeftOutToo) {
    const Fixtures f;
    const RunResult r = f.diff({"a.bin", "b.bin", "missing.bin", "c.bin", "d.bin"});
    EXPECT_EQ(r.err, "velkan-diff: missing.bin: No such file or directory\n");
    // The tally still says "4 images" although five were named, so the missing one is not counted
    // anywhere.
    EXPECT_EQ(r.out, kFourTally);
    EXPECT_EQ(r.status, 2);
}

// Each image that differs from the reference gets exactly what velkan-diff
// prints for the two; images equal to it print nothing.
TEST(DiffReference, IsTheTwoImageComparisonsOneAfterAnother) {
    const Fixtures f;
    const RunResult r = f.diff({"--reference", "a.bin", "b.bin", "a.bin", "c.bin", "d.bin"});
    // The outputs follow one another with nothing in between. Each comparison has its own header,
    // which is how a reader finds where the next one starts, and the equal a.bin leaves no trace.
    EXPECT_EQ(r.out, f.diff({"a.bin", "b.bin"}).out + f.diff({"a.bin", "c.bin"}).out +
                         f.diff({"a.bin", "d.bin"}).out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
}

TEST(DiffReference, WithOneImageIsTheTwoImageComparison) {
    const std::string corpus = VELKAN_SOURCE_DIR "/tests/fuzz/corpus/";
    for (const char* name : {"pm_v2.bin", "sample_2048.bin", "sample.bin", "all_ones.bin"}) {
        const std::string image = corpus + name;
        // The expected result is the program's own two-image output, not a fixed text. The test
        // therefore says that the two modes agree, while the content itself is checked by the
        // tests above.
        const RunResult two = run({VELKAN_DIFF, kSample, image});
        const RunResult r = run({VELKAN_DIFF, "--reference", kSample, image});
        EXPECT_EQ(r.out, two.out) << image;
        EXPECT_EQ(r.status, two.status) << image;
    }
}

// Against a reference the list is read as the images are compared: a path
// "-" in it when standard input is taken gets its message and is left out,
// and the others are still compared.
TEST(DiffReference, AStandardInputPathInTheListIsLeftOut) {
    const Fixtures f;
    const std::string expected = f.diff({"--reference", "a.bin", "b.bin", "c.bin"}).out;
    // If this were empty, the comparisons below could succeed without any image having been
    // compared.
    ASSERT_FALSE(expected.empty());
    // The list itself arrives on standard input, so the "-" inside it cannot also be an image. The
    // paths before and after it must still be handled.
    const RunResult listed = f.diff({"--reference", "a.bin", "--files-from", "-"},
                                    {.stdin_text = f.list({"b.bin", "-", "c.bin"})});
    EXPECT_EQ(listed.out, expected);
    EXPECT_EQ(listed.err, "velkan-diff: standard input can be only one of the list and the images\n");
    EXPECT_EQ(listed.status, 2);

    f.write_list("list", f.list({"b.bin", "-", "c.bin"}));
    // Now the reference has used up standard input and the list is a file. The clash is between
    // two images and not with the list, hence the different message.
    const RunResult taken = f.diff({"--reference", "-", "--files-from", "list"},
                                   {.stdin_text = read_file(f.dir.file("a.bin"))});
    // The reference has the contents of a.bin but is called "-", so the first header line of each
    // comparison changes and nothing else does.
    EXPECT_EQ(taken.out, replaced(expected, "--- a.bin", "--- -"));
    EXPECT_EQ(taken.err, "velkan-diff: standard input can be only one of the images\n");
    EXPECT_EQ(taken.status, 2);

    // Standard input not taken otherwise: the list may name it once.
    const RunResult once = f.diff({"--reference", "a.bin", "--files-from", "list"},
                                  {.stdin_text = read_file(f.dir.file("d.bin"))});
    // The "-" is the second path of the list and holds d.bin, so the expected run puts d.bin
    // between b.bin and c.bin and then changes its name in the header.
    EXPECT_EQ(once.out, replaced(f.diff({"--reference", "a.bin", "b.bin", "d.bin", "c.bin"}).out,
                                 "+++ d.bin", "+++ -"));
    EXPECT_EQ(once.status, 1);
}

// A list that cannot be read is trouble; against a reference the images
// named before it have been compared and written.
TEST(DiffReference, AListThatCannotBeRead) {
    const Fixtures f;
    // No image comes before the list, so nothing is compared. The status must still be 2, because
    // 0 would claim that everything agrees.
    const RunResult alone = f.diff({"--reference", "a.bin", "--files-from", "missing.list"});
    EXPECT_EQ(alone.out, "");
    EXPECT_EQ(alone.err, "velkan-diff: missing.list: No such file or directory\n");
    EXPECT_EQ(alone.status, 2);

    // b.bin is compared before the list is opened, so its result is already written when the list
    // fails. The status is 2 and not the 1 that this difference would give.
    const RunResult after = f.diff({"--reference", "a.bin", "b.bin", "--files-from", "missing.list"});
    EXPECT_EQ(after.out, f.diff({"a.bin", "b.bin"}).out);
    EXPECT_EQ(after.err, "velkan-diff: missing.list: No such file or directory\n");
    EXPECT_EQ(after.status, 2);
}

// Many images, more than one piece of output: each is written in order.
TEST(DiffReference, ManyImagesInOrder) {
    const Fixtures f;
    std::vector<std::string> names;
    // Even positions are d.bin and odd ones b.bin, so the 400 names form the 200 pairs that the
    // expected text is built from. Alternating two different outputs makes a swap or a loss
    // visible.
    for (int i = 0; i < 400; ++i) names.push_back(i % 2 == 0 ? "d.bin" : "b.bin");
    f.write_list("list", f.list(names));
    const RunResult r = f.diff({"--reference", "a.bin", "--files-from", "list"});
    const std::string d = f.diff({"a.bin", "d.bin"}).out;
    const std::string b = f.diff({"a.bin", "b.bin"}).out;
    std::string expected;
    for (int i = 0; i < 200; ++i) expected += d + b;
    // Keeps the test meaningful: with shorter messages the whole output might fit in one piece,
    // and the order across pieces would go unchecked.
    ASSERT_GT(expected.size(), 64u * 1024u);
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.status, 1);
    const json doc = json::parse(f.diff({"--json", "--reference", "a.bin", "--files-from", "list"}).out);
    ASSERT_EQ(doc["images"].size(), 400u);
    // 399 is odd and therefore b.bin, so the last image of the list is also the last in the
    // document.
    EXPECT_EQ(doc["images"][399]["file"], "b.bin");
}

TEST(DiffReference, NoImageDifferingIsStatus0) {
    const Fixtures f;
    // The a.bin in front of the option is an ordinary image, and the argument right after
    // --reference is the reference. Two images are compared here, not one.
    const RunResult r = f.diff({"a.bin", "--reference", "a.bin", "a.bin"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 0);
}

TEST(DiffReference, FromStandardInput) {
    const Fixtures f;
    // A pipe can be read just once, yet two images are compared with it, so the reference has to
    // be kept from one comparison to the next.
    const RunResult r = f.diff({"--reference", "-", "b.bin", "a.bin"},
                               {.stdin_text = read_file(f.dir.file("a.bin"))});
    const std::string two = f.diff({"a.bin", "b.bin"}).out;
    EXPECT_EQ(r.out, replaced(two, "--- a.bin", "--- -"));
    EXPECT_EQ(r.status, 1);
}

// The JSON, read back with an independent parser.
TEST(DiffManyJson, EachValueWithItsCountAndImages) {
    const Fixtures f;
    const RunResult r = f.diff({"--json", "a.bin", "b.bin", "c.bin", "d.bin"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    const json doc = json::parse(r.out);
    EXPECT_EQ(doc["format_version"], 2);
    EXPECT_EQ(doc["images"], json::parse(R"([{"file": "a.bin", "bytes_read": 3584},
        {"file": "b.bin", "bytes_read": 3584}, {"file": "c.bin", "bytes_read": 2048},
        {"file": "d.bin", "bytes_read": 3584}])"));
    EXPECT_EQ(doc["bytes_read"], json::parse(R"([{"value": 3584, "count": 3, "images": [0, 1, 3]},
        {"value": 2048, "count": 1, "images": [2]}])"));
    const json& d = doc["differences"];
    // One entry for each block of the text, in the same order.
    ASSERT_EQ(d.size(), 1u + 1u + 16u + 17u + 1u);
    EXPECT_EQ(d[0], json::parse(R"({"section_title": "Led Settings", "section_key": "led", "group": null,
        "label": "LED Blink Rate", "key": "led_blink_rate", "offset": 1542, "low_bit": 4, "high_bit": 5, "values": [
        {"value": 0, "description": "250ms", "count": 3, "images": [0, 2, 3]},
        {"value": 2, "description": null, "count": 1, "images": [1]}]})"));
    EXPECT_EQ(d[2]["key"], "active_state_power_mode");
    EXPECT_EQ(d[2]["values"], json::parse(R"([
        {"value": null, "description": null, "count": 3, "images": [0, 1, 2]},
        {"value": 0, "description": "Default", "count": 1, "images": [3]}])"));
    EXPECT_EQ(d[18]["key"], "ps1_support");
    EXPECT_EQ(d[18]["values"][1],
              json::parse(R"({"value": null, "description": null, "count": 1, "images": [3]})"));
    EXPECT_EQ(d.back()["group"], "Sensor 2");
    EXPECT_EQ(doc["smart"], json::parse(R"([{"index": 7, "values": [
        {"value": null, "count": 3, "images": [0, 2, 3]},
        {"value": {"attribute": 241, "internal_id": 12, "threshold": 0, "flag": 50},
         "count": 1, "images": [1]}]}])"));
}

TEST(DiffManyJson, EqualImagesGiveEmptyLists) {
    const Fixtures f;
    const RunResult r = f.diff({"--json", "a.bin", "a.bin", "a.bin"});
    EXPECT_EQ(r.status, 0);
    const json doc = json::parse(r.out);
    EXPECT_EQ(doc["images"].size(), 3u);
    // Even the lengths are listed only when they differ, so three equal images give an empty array
    // and not one value with a count of 3.
    EXPECT_EQ(doc["bytes_read"], json::array());
    EXPECT_EQ(doc["differences"], json::array());
    EXPECT_EQ(doc["smart"], json::array());
}

// More distinct values than the tally lists: short files (1720 bytes, each
// with its own Max LBA Count for 512B, the count at 1716) and one that
// holds the first value again. The text and the document say how many
// images hold the values not listed.
TEST(DiffManyJson, PastTheValuesListedTheOthersAreCounted) {
    const Fixtures f;
    constexpr std::uint32_t kImages = 10'003;
    std::string list;
    for (std::uint32_t i = 0; i <= kImages; ++i) {
        std::vector<std::uint8_t> bytes(1720, 0);
        const std::uint32_t count = i == kImages ? 0 : i;
        for (unsigned b = 0; b < 4; ++b) bytes[1716 + b] = static_cast<std::uint8_t>(count >> (8 * b));
        std::string name = "n";
        name += std::to_string(i);
        name += ".bin";
        write_file(f.dir.file(name), bytes);
        list += name + "\n";
    }
    f.write_list("list", list);
    const RunResult text = f.diff({"--files-from", "list"});
    EXPECT_EQ(text.status, 1);
    const std::string heading = "[Low Level Format Settings] Max LBA Count for 512B Sectors: ";
    const std::size_t at = text.out.find(heading);
    ASSERT_NE(at, std::string::npos) << text.out.substr(0, 2000);
    EXPECT_EQ(text.out.substr(at, text.out.find('\n', at) - at + 1),
              heading + "more than 10000 values in 10004 images\n");
    EXPECT_NE(text.out.find("  0: 2 images\n  1: 1 image: n1.bin\n", at), std::string::npos);
    EXPECT_NE(text.out.find("  9999: 1 image: n9999.bin\n  other values: 3 images\n", at), std::string::npos);

    const RunResult r = f.diff({"--json", "--files-from", "list"});
    EXPECT_EQ(r.status, 1);
    const json doc = json::parse(r.out);
    EXPECT_EQ(doc["images"].size(), kImages + 1);
    EXPECT_EQ(doc["images"][kImages], json::parse(R"({"file": "n10003.bin", "bytes_read": 1720})"));
    ASSERT_EQ(doc["differences"].size(), 1u);
    const json& d = doc["differences"][0];
    EXPECT_EQ(d["key"], "max_lba_count_512");
    EXPECT_EQ(d["values"].size(), 10'000u);
    EXPECT_EQ(d["values"][0], json::parse(R"({"value": 0, "description": null, "count": 2, "images": [0, 10003]})"));
    EXPECT_EQ(d["other_values"], json::parse(R"({"count": 3})"));
}

// Each image's differences are those of the two-image document.
TEST(DiffReferenceJson, EachImageWithTheTwoImageDifferences) {
    const Fixtures f;
    const RunResult r = f.diff(
        {"--json", "--reference", "a.bin", "b.bin", "a.bin", "c.bin", "missing.bin", "d.bin"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "velkan-diff: missing.bin: No such file or directory\n");
    const json doc = json::parse(r.out);
    EXPECT_EQ(doc["format_version"], 2);
    EXPECT_EQ(doc["reference"], json::parse(R"({"file": "a.bin", "bytes_read": 3584})"));
    const json& images = doc["images"];
    // Five images were named and four are listed. The missing one has no entry, while a.bin has
    // one although it equals the reference and would print nothing as text.
    ASSERT_EQ(images.size(), 4u);
    const char* names[] = {"b.bin", "a.bin", "c.bin", "d.bin"};
    for (std::size_t i = 0; i < 4; ++i) {
        // Each entry is checked against a separate two-image document, in which the compared image
        // is b. Its length therefore comes from the b member.
        const json two = json::parse(f.diff({"--json", "a.bin", names[i]}).out);
        EXPECT_EQ(images[i]["file"], names[i]);
        EXPECT_EQ(images[i]["bytes_read"], two["b"]["bytes_read"]) << names[i];
        EXPECT_EQ(images[i]["differences"], two["differences"]) << names[i];
        EXPECT_EQ(images[i]["smart"], two["smart"]) << names[i];
        EXPECT_EQ(images[i]["reserved"], two["reserved"]) << names[i];
        // The five members are those checked above: file, bytes_read, differences, smart and
        // reserved. One more, such as unread without --bytes, would fail here.
        EXPECT_EQ(images[i].size(), 5u);
    }
    EXPECT_EQ(images[1]["differences"], json::array());
}

// Against a reference the status is 1 when any image differs, whichever
// it is, and 0 when none does; the same in text and in JSON.
TEST(DiffReferenceJson, StatusTellsWhetherAnyImageDiffers) {
    const Fixtures f;
    const struct {
        std::vector<std::string> images;
        int status;
    } cases[] = {{{"a.bin"}, 0}, {{"a.bin", "a.bin"}, 0}, {{"b.bin", "a.bin"}, 1}, {{"a.bin", "b.bin"}, 1}};
    for (const auto& c : cases)
        for (const bool as_json : {false, true}) {
            std::vector<std::string> args = {"--reference", "a.bin"};
            if (as_json) args.insert(args.begin(), "--json");
            args.insert(args.end(), c.images.begin(), c.images.end());
            const RunResult r = f.diff(args);
            EXPECT_EQ(r.status, c.status) << testing::PrintToString(args);
            EXPECT_EQ(r.err, "");
        }
}

// One row of the table below. The arguments are passed as they stand, and err is compared exactly,
// so a case without trouble needs an empty string.
struct QuietCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;
};

void PrintTo(const QuietCase& c, std::ostream* os) { *os << c.name; }

class DiffManyQuiet : public ::testing::TestWithParam<QuietCase> {};

// Only the status tells, so even a full standard output is no trouble;
// trouble is still said on standard error.
TEST_P(DiffManyQuiet, WritesNothingAndTellsByStatus) {
    const QuietCase& c = GetParam();
    const Fixtures f;
    for (const RunOptions& options : {RunOptions{}, RunOptions{.stdout_path = "/dev/full"}}) {
        const RunResult r = f.diff(c.args, options);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
    }
}

// The two rows with trouble expect 2 whether the readable images agree, as in ManyWithTrouble, or
// differ, as in ReferenceWithTrouble. ReferenceJson also covers the form with the value joined to
// the option by an equals sign.
INSTANTIATE_TEST_SUITE_P(
    Modes, DiffManyQuiet,
    ::testing::Values(
        QuietCase{"ManyEqual", {"-q", "a.bin", "a.bin", "a.bin"}, 0, ""},
        QuietCase{"ManyDifferent", {"a.bin", "a.bin", "--quiet", "d.bin"}, 1, ""},
        QuietCase{"ManyJson", {"--json", "-q", "a.bin", "b.bin", "c.bin"}, 1, ""},
        QuietCase{"ManyWithTrouble", {"-q", "a.bin", "missing.bin", "a.bin", "a.bin"}, 2,
                  "velkan-diff: missing.bin: No such file or directory\n"},
        QuietCase{"ReferenceEqual", {"-q", "--reference", "a.bin", "a.bin", "a.bin"}, 0, ""},
        QuietCase{"ReferenceDifferent", {"-q", "--reference", "a.bin", "a.bin", "c.bin"}, 1, ""},
        QuietCase{"ReferenceJson", {"-q", "--json", "--reference=a.bin", "b.bin"}, 1, ""},
        QuietCase{"ReferenceWithTrouble", {"-q", "--reference", "a.bin", "b.bin", "missing.bin"}, 2,
                  "velkan-diff: missing.bin: No such file or directory\n"}),
    [](const auto& info) { return std::string(info.param.name); });
}  // namespace
}  // namespace many_images

// What velkan-diff must tell apart before an image is flashed: reserved bits
// (as velkan-check finds them) always, and with --bytes every byte that no
// setting reads; in each way it compares, in text and in JSON. And file
// names, shown escaped in text so that none reaches the terminal raw or
// forges a line, exact in JSON.
namespace before_a_flash {
namespace {

using nlohmann::json;

// Images in a fresh directory, named relative to it: the sample, and copies
// of it with some bytes changed.
class Images {
public:
    Images() { add("sample.bin", {}); }

    // The changes are laid over the original sample on each call, not over an earlier file of the
    // same name, so a test has to give all the changes of an image at once.
    void add(const std::string& name, const std::vector<Byte>& changes) const {
        std::string bytes = read_file(kSample);
        for (const Byte& b : changes) bytes.at(b.offset) = static_cast<char>(b.value);
        write_file(dir.file(name), std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    }
    RunResult run_in(std::vector<std::string> args) const {
        args.insert(args.begin(), VELKAN_DIFF);
        return run(args, {.cwd = dir.path()});
    }

    TempDir dir;
};

// Byte 1542 of the sample holds 0x11: bits 2-3 are read by no setting.
const std::uint8_t kSampleLed = 0x11;

// One row of the table, run in three ways. The field two lacks the header, which the test adds,
// and an empty two also stands for equal images with status 0, so a row that expects a difference
// must have text there.
struct Case {
    const char* name;
    std::vector<Byte> changes;         // make b.bin from the sample
    std::vector<std::string> options;  // before the images
    std::string two;                   // velkan-diff a.bin b.bin after its header ("" : equal)
    std::string tally;                 // velkan-diff a.bin b.bin b.bin
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class DiffBeforeAFlash : public ::testing::TestWithParam<Case> {};

// a.bin is the sample; b.bin differs from it only where the case says. The
// two images, the reference and the tally agree on what differs, and the
// status is cmp's.
TEST_P(DiffBeforeAFlash, TellsTheImagesApart) {
    const Case& c = GetParam();
    Images images;
    images.add("a.bin", {});
    images.add("b.bin", c.changes);
    // Puts the options of the case in front of the arguments of each run. args is a copy, so
    // nothing is left over from one run for the next.
    const auto with = [&](std::vector<std::string> args) {
        args.insert(args.begin(), c.options.begin(), c.options.end());
        return images.run_in(args);
    };
    // The status follows from the expected text, so a row cannot contradict itself by listing a
    // difference and expecting 0.
    const int status = c.two.empty() ? 0 : 1;
    const std::string two = c.two.empty() ? "" : "--- a.bin\n+++ b.bin\n" + c.two;
    const RunResult r = with({"a.bin", "b.bin"});
    EXPECT_EQ(r.out, two);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, status);
    EXPECT_EQ(with({"-q", "a.bin", "b.bin"}).status, status);
    // The second image equals the reference and must add nothing, so the output is the same as for
    // the two images alone.
    const RunResult reference = with({"--reference", "a.bin", "b.bin", "a.bin"});
    EXPECT_EQ(reference.out, two);
    EXPECT_EQ(reference.status, status);
    // b.bin is given twice so that its value is the majority and comes first, which leaves a.bin
    // as the image named on the second line.
    const RunResult tally = with({"a.bin", "b.bin", "b.bin"});
    EXPECT_EQ(tally.out, c.tally);
    EXPECT_EQ(tally.status, status);
}

// Reserved lines show only the bits that no setting reads: 0x11 | 0x0C is 0x1D, but the line says
// 0x0c. Unread bytes are joined into a range when they are neighbours, so 1916 and 1917 form one
// range, and 1918, which does not differ, keeps 1919 apart.
INSTANTIATE_TEST_SUITE_P(
    Images, DiffBeforeAFlash,
    ::testing::Values(
        Case{"ReservedBitsOnly", {{1542, kSampleLed | 0x0C}}, {},
             "[Reserved] byte 1542: 0x00 -> 0x0c\n",
             "[Reserved] byte 1542: 2 values in 3 images\n"
             "  0x0c: 2 images\n"
             "  0x00: 1 image: a.bin\n"},
        // Layout 1 reads bits 0-3 of byte 1664 and bits 0-1 and 4-5 of 1672.
        Case{"ReservedBitsOfTheLayout", {{1664, 0x31}, {1672, 0xE2}}, {},
             "[Reserved] byte 1664: 0x00 -> 0x30\n"
             "[Reserved] byte 1672: 0x00 -> 0xc0\n",
             "[Reserved] byte 1664: 2 values in 3 images\n"
             "  0x30: 2 images\n"
             "  0x00: 1 image: a.bin\n"
             "[Reserved] byte 1672: 2 values in 3 images\n"
             "  0xc0: 2 images\n"
             "  0x00: 1 image: a.bin\n"},
        // Bytes that no setting reads count only with --bytes.
        Case{"UnreadBytesWithoutBytes", {{0, 1}, {1916, 2}, {1917, 3}, {3583, 4}}, {}, "", ""},
        Case{"UnreadBytesWithBytes", {{0, 1}, {1916, 2}, {1917, 3}, {1919, 4}, {3583, 5}},
             {"--bytes"},
             "[Unread] byte 0 differs\n"
             "[Unread] bytes 1916-1917 differ\n"
             "[Unread] byte 1919 differs\n"
             "[Unread] byte 3583 differs\n",
             "[Unread] byte 0: not the same in all images\n"
             "[Unread] bytes 1916-1917: not the same in all images\n"
             "[Unread] byte 1919: not the same in all images\n"
             "[Unread] byte 3583: not the same in all images\n"},
        // --bytes lists no byte that a setting reads, whole or in part.
        Case{"BytesLeavesTheSettingsToTheSettings", {{1542, kSampleLed | 0x04}, {1609, 50}},
             {"--bytes"},
             "[Power Throttling Options] Average Power Level 0-100: 80 -> 50\n"
             "[Reserved] byte 1542: 0x00 -> 0x04\n",
             "[Power Throttling Options] Average Power Level 0-100: 2 values in 3 images\n"
             "  50: 2 images\n"
             "  80: 1 image: a.bin\n"
             "[Reserved] byte 1542: 2 values in 3 images\n"
             "  0x04: 2 images\n"
             "  0x00: 1 image: a.bin\n"},
        Case{"EqualWithBytes", {}, {"--bytes"}, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Each reserved byte velkan-diff lists is one velkan-check finds.
TEST(DiffReservedBits, AreThoseVelkanCheckFinds) {
    Images images;
    // The changes leave the settings as they are: 0x11 | 0xC4 is 0xD5 with bits 4-5 still 1, and
    // the low bits of 0x71 still select layout 1. Just the reserved parts 0xc4, 0x70 and 0x0f
    // differ from the sample.
    images.add("a.bin", {{1542, kSampleLed | 0xC4}, {1678, 0x71}, {2319, 0x1F}});
    const RunResult diff = images.run_in({"a.bin", "sample.bin"});
    EXPECT_EQ(diff.out,
              "--- a.bin\n+++ sample.bin\n"
              "[Reserved] byte 1542: 0xc4 -> 0x00\n"
              "[Reserved] byte 1678: 0x70 -> 0x00\n"
              "[Reserved] byte 2319: 0x0f -> 0x00\n");
    // velkan-check sees one image and has nothing to compare it with. That its bits equal the left
    // side of the differences shows that both programs regard the same bits of these bytes as
    // reserved.
    const RunResult check = run({VELKAN_CHECK, "a.bin"}, {.cwd = images.dir.path()});
    EXPECT_EQ(check.out,
              "a.bin: [led] reserved bits 0xc4 set in byte 1542\n"
              "a.bin: [power_management] reserved bits 0x70 set in byte 1678\n"
              "a.bin: [end_of_life] reserved bits 0x0f set in byte 2319\n");
}

TEST(DiffBeforeAFlashJson, ReservedBitsAndUnreadBytesInEachDocument) {
    Images images;
    images.add("a.bin", {{1542, kSampleLed | 0x0C}, {0, 7}, {1, 7}});
    const json reserved = json::parse(R"([{"offset": 1542, "a": 12, "b": 0}])");
    // The range includes both ends: bytes 0 and 1 are neighbours, so they make one range and not
    // two entries.
    const json unread = json::parse(R"([{"first": 0, "last": 1}])");

    const json two = json::parse(images.run_in({"--json", "a.bin", "sample.bin"}).out);
    // at() throws when the member is missing, whereas operator[] on a const document requires it
    // to exist. A missing member is thus reported as a failed test.
    EXPECT_EQ(two.at("reserved"), reserved);
    EXPECT_FALSE(two.contains("unread"));  // not compared
    const json bytes = json::parse(images.run_in({"--json", "--bytes", "a.bin", "sample.bin"}).out);
    EXPECT_EQ(bytes.at("reserved"), reserved);
    EXPECT_EQ(bytes.at("unread"), unread);

    const json reference =
        json::parse(images.run_in({"--json", "--bytes", "--reference", "a.bin", "sample.bin"}).out);
    EXPECT_EQ(reference.at("images").at(0).at("reserved"), reserved);
    EXPECT_EQ(reference.at("images").at(0).at("unread"), unread);

    const json tally =
        json::parse(images.run_in({"--json", "--bytes", "a.bin", "sample.bin", "sample.bin"}).out);
    // The sample is given twice, so its 0 leads with images 1 and 2, and the 12 of a.bin follows
    // with image 0.
    EXPECT_EQ(tally.at("reserved"), json::parse(R"([{"offset": 1542, "values": [
        {"value": 0, "count": 2, "images": [1, 2]}, {"value": 12, "count": 1, "images": [0]}]}])"));
    // The tally says where the images are not all the same but not which image holds what, so its
    // unread list looks just like that of two images.
    EXPECT_EQ(tally.at("unread"), unread);
    const json equal = json::parse(images.run_in({"--json", "sample.bin", "sample.bin"}).out);
    // Reserved bits are compared without any option, so the member is there and empty. A missing
    // member, as with unread above, means that no comparison was made.
    EXPECT_EQ(equal.at("reserved"), json::array());
}

// A list that yields two images reads both, however the first fares, and
// tells the trouble of each.
TEST(DiffTwoFromAList, GoesOnPastAnImageThatCannotBeRead) {
    Images images;
    // Each call writes the same file again, so a run sees the list set just before it.
    const auto list = [&](const std::string& text) {
        write_file(images.dir.file("list"), std::vector<std::uint8_t>(text.begin(), text.end()));
    };
    list("missing.bin\nalso-missing.bin\n");
    const RunResult both = images.run_in({"--files-from", "list"});
    EXPECT_EQ(both.err,
              "velkan-diff: missing.bin: No such file or directory\n"
              "velkan-diff: also-missing.bin: No such file or directory\n");
    EXPECT_EQ(both.out, "");
    EXPECT_EQ(both.status, 2);

    list("also-missing.bin\n");
    const RunResult mixed = images.run_in({"missing.bin", "--files-from", "list"});
    // The messages are the same as for the list with both paths: the image of the command line is
    // tried first, then the one from the list.
    EXPECT_EQ(mixed.err, both.err);
    EXPECT_EQ(mixed.status, 2);

    // One readable image remains, and there is nothing to compare it with. The output stays empty,
    // and the status is 2 so that this is not taken for equality.
    list("missing.bin\nsample.bin\n");
    const RunResult first = images.run_in({"--files-from", "list"});
    EXPECT_EQ(first.err, "velkan-diff: missing.bin: No such file or directory\n");
    EXPECT_EQ(first.out, "");
    EXPECT_EQ(first.status, 2);
}

// A name with a terminal escape sequence and a newline, in every text
// output and message; JSON keeps the exact name.
TEST(DiffFileNames, AreShownEscapedInTextAndExactInJson) {
    Images images;
    // The name holds an escape character and a real newline. Printed raw, it would colour the
    // terminal and start a new line that looks like the second header line.
    const std::string odd = "\x1b[31mred\n+++ forged.bin";
    const std::string shown = "\\e[31mred\\n+++ forged.bin";
    images.add(odd, {{1542, kSampleLed | 0x0C}});

    EXPECT_EQ(images.run_in({odd, "sample.bin"}).out,
              "--- " + shown + "\n+++ sample.bin\n[Reserved] byte 1542: 0x0c -> 0x00\n");
    EXPECT_EQ(images.run_in({"--reference", odd, "sample.bin"}).out,
              "--- " + shown + "\n+++ sample.bin\n[Reserved] byte 1542: 0x0c -> 0x00\n");
    // The odd name is now the compared image, so the "+++" line must be escaped as well, and the
    // values change sides.
    EXPECT_EQ(images.run_in({"--reference", "sample.bin", odd}).out,
              "--- sample.bin\n+++ " + shown + "\n[Reserved] byte 1542: 0x00 -> 0x0c\n");
    // A tally has no header and names an image only beside a rarer value. The odd image is
    // therefore the one that differs, so that its name gets printed.
    EXPECT_EQ(images.run_in({"sample.bin", "sample.bin", odd}).out,
              "[Reserved] byte 1542: 2 values in 3 images\n"
              "  0x00: 2 images\n"
              "  0x0c: 1 image: " + shown + "\n");
    // This name does not exist as a file, so the error message on standard error has to do the
    // escaping.
    const RunResult missing = images.run_in({"sample.bin", odd + ".missing"});
    EXPECT_EQ(missing.err, "velkan-diff: " + shown + ".missing: No such file or directory\n");

    EXPECT_EQ(json::parse(images.run_in({"--json", odd, "sample.bin"}).out)["a"]["file"], odd);
    // The tally document keeps its names in the images list, where the odd one is third and so at
    // index 2, whereas the two-image document has it under a.
    EXPECT_EQ(json::parse(images.run_in({"--json", "sample.bin", "sample.bin", odd}).out)["images"][2]["file"],
              odd);
}

}  // namespace
}  // namespace before_a_flash

// Two directories: one image changed, one the same, one only on each side,
// and a subdirectory on both that is not compared.
namespace directories {
namespace {

using nlohmann::json;

class Directories {
public:
    Directories() {
        for (const char* dir : {"a", "b", "a/sub", "b/sub"}) std::filesystem::create_directory(root.file(dir));
        const std::vector<std::uint8_t> sample = sample_bytes();
        std::vector<std::uint8_t> changed = sample;
        changed.at(1688) = 255;  // Sensor 2's Device ID: Disabled
        for (const auto& [path, bytes] : std::vector<std::pair<std::string, std::vector<std::uint8_t>>>{
                 {"a/same.bin", sample}, {"b/same.bin", sample}, {"a/changed.bin", sample},
                 {"b/changed.bin", changed}, {"a/old.bin", sample}, {"b/new\nline.bin", sample},
                 {"a/sub/deep.bin", sample}, {"b/sub/deep.bin", changed}})
            write_file(root.file(path), bytes);
    }
    RunResult diff(std::vector<std::string> args) const {
        args.insert(args.begin(), VELKAN_DIFF);
        return run(args, {.cwd = root.path()});
    }

    TempDir root;
};

constexpr const char* kChanged =
    "--- a/changed.bin\n"
    "+++ b/changed.bin\n"
    "[Temperature Sensor Settings / Sensor 2] Device ID: 2 (LM73) -> 255 (Disabled)\n";

TEST(DiffDirectories, EachPairThatDiffersThenTheNamesOnlyOneHolds) {
    const Directories d;
    const RunResult r = d.diff({"a", "b"});
    EXPECT_EQ(r.out, std::string(kChanged) + "Only in a: old.bin\nOnly in b: new\\nline.bin\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
    // A directory named with a slash at its end gets no second one.
    EXPECT_EQ(d.diff({"a/", "b"}).out, std::string(kChanged) + "Only in a/: old.bin\nOnly in b: new\\nline.bin\n");
}

TEST(DiffDirectories, StatusesAreCmps) {
    const Directories d;
    EXPECT_EQ(d.diff({"a", "a"}).status, 0);
    EXPECT_EQ(d.diff({"a", "a"}).out, "");
    const RunResult quiet = d.diff({"-q", "a", "b"});
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.status, 1);
    EXPECT_EQ(d.diff({"-q", "--json", "a", "b"}).out, "");
    // The subdirectories differ, but are not compared: only the images in each.
    EXPECT_EQ(d.diff({"a/sub", "a/sub"}).status, 0);
    std::filesystem::remove(d.root.file("b/new\nline.bin"));
    std::filesystem::remove(d.root.file("a/old.bin"));
    std::filesystem::copy_file(d.root.file("a/changed.bin"), d.root.file("b/changed.bin"),
                               std::filesystem::copy_options::overwrite_existing);
    const RunResult same = d.diff({"a", "b"});
    EXPECT_EQ(same.out, "");
    EXPECT_EQ(same.status, 0);
}

// An image that cannot be read is said and left out; the other pairs are
// still compared, and the status is trouble.
TEST(DiffDirectories, APairThatCannotBeReadIsSaidAndTheOthersCompared) {
    const Directories d;
    std::filesystem::create_symlink("nowhere.bin", d.root.file("a/broken.bin"));
    write_file(d.root.file("b/broken.bin"), sample_bytes());
    const RunResult r = d.diff({"a", "b"});
    EXPECT_EQ(r.err, "velkan-diff: a/broken.bin: No such file or directory\n");
    EXPECT_EQ(r.out, std::string(kChanged) + "Only in a: old.bin\nOnly in b: new\\nline.bin\n");
    EXPECT_EQ(r.status, 2);
    // Two directories are compared only when both are: otherwise the two
    // operands are two images, and a directory cannot be read as one.
    const RunResult missing = d.diff({"a", "c"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, "velkan-diff: a: Is a directory\n");
}

TEST(DiffDirectoriesJson, EveryPairComparedThenTheNamesOnlyOneHolds) {
    const Directories d;
    const RunResult r = d.diff({"--json", "a", "b"});
    EXPECT_EQ(r.status, 1);
    const json doc = json::parse(r.out);
    EXPECT_EQ(doc["format_version"], 2);
    EXPECT_EQ(doc["a"], json({{"directory", "a"}}));
    EXPECT_EQ(doc["b"], json({{"directory", "b"}}));
    ASSERT_EQ(doc["pairs"].size(), 2u);
    const json& changed = doc["pairs"][0];
    EXPECT_EQ(changed["name"], "changed.bin");
    EXPECT_EQ(changed["a"], json({{"file", "a/changed.bin"}, {"bytes_read", 3584}}));
    EXPECT_EQ(changed["b"], json({{"file", "b/changed.bin"}, {"bytes_read", 3584}}));
    ASSERT_EQ(changed["differences"].size(), 1u);
    EXPECT_EQ(changed["differences"][0]["key"], "sensor_2_device_id");
    EXPECT_EQ(changed["differences"][0]["b"]["value"], 255);
    // The pair that does not differ is there, with nothing in its lists.
    const json& same = doc["pairs"][1];
    EXPECT_EQ(same["name"], "same.bin");
    EXPECT_EQ(same["differences"], json::array());
    EXPECT_EQ(same["smart"], json::array());
    EXPECT_EQ(same["reserved"], json::array());
    EXPECT_FALSE(same.contains("unread"));
    EXPECT_EQ(doc["only_in_a"], json({"old.bin"}));
    EXPECT_EQ(doc["only_in_b"], json({"new\nline.bin"}));
    // --bytes adds each pair's unread runs, as for two images.
    EXPECT_EQ(json::parse(d.diff({"--json", "--bytes", "a", "b"}).out)["pairs"][1]["unread"], json::array());
}

}  // namespace
}  // namespace directories

// velkan-diff --documents: the documents of a fleet compare as the images
// they came from, byte for byte, in every form of the comparison.
namespace documents {
namespace {

using nlohmann::json;

// A fleet of images of every layout and length, written into a directory
// under names that hold a host's colon, with their list and both forms of
// their documents: as velkan-fleet gathers them, each naming its host and
// its file, the path on that host ("srv1:img3.bin" is img3.bin on srv1).
class Fleet {
public:
    // without_reserved: the images have no reserved bits, which full
    // documents do not hold.
    explicit Fleet(bool without_reserved = false) {
        std::vector<ImageInput> inputs = varied_inputs();
        std::string list;
        for (std::size_t i = 0; i < inputs.size(); i += 31) {
            CduImage image;
            const LoadResult loaded = load_bytes(inputs[i].bytes, image);
            std::vector<std::uint8_t> bytes(inputs[i].bytes.begin(),
                                            inputs[i].bytes.begin() + static_cast<std::ptrdiff_t>(loaded.bytes_read()));
            if (without_reserved) {
                const ReadMask& mask = layout_read_mask(image_layout(image));
                for (std::size_t at = 0; at < bytes.size(); ++at)
                    bytes[at] = static_cast<std::uint8_t>(bytes[at] & ~reserved_bits(image, mask, at));
            }
            const std::string host = "srv" + std::to_string(i % 3);
            const std::string file = "img" + std::to_string(i) + ".bin";
            write_file(dir.file(host + ":" + file), bytes);
            list += host + ":" + file + "\n";
            paths.push_back(host + ":" + file);
            compact += with_host(compact_line(bytes, file), host);
            full += with_host(document_of(bytes, file, JsonWriter::Layout::Compact), host);
        }
        write_file(dir.file("list"), std::vector<std::uint8_t>(list.begin(), list.end()));
        write_file(dir.file("compact.jsonl"), std::vector<std::uint8_t>(compact.begin(), compact.end()));
        write_file(dir.file("full.jsonl"), std::vector<std::uint8_t>(full.begin(), full.end()));
    }

    RunResult diff(std::vector<std::string> args, const RunOptions& given = {}) const {
        RunOptions options = given;
        options.cwd = dir.path();
        args.insert(args.begin(), VELKAN_DIFF);
        return run(args, options);
    }

    static std::string compact_line(const std::vector<std::uint8_t>& bytes, const std::string& file) {
        CduImage image;
        const LoadResult loaded = load_bytes(bytes, image);
        std::string text;
        JsonWriter out(text, JsonWriter::Layout::Compact);
        JsonCompactReport report(out);
        report.write(file, loaded.bytes_read(), image);
        out.flush();
        return text;
    }
    // The document as it comes from the host: "host" right after format_version.
    static std::string with_host(std::string document, const std::string& host) {
        const std::string member = "\"format_version\":1,";
        document.insert(document.find(member) + member.size(), "\"host\":\"" + host + "\",");
        return document;
    }

    TempDir dir;
    std::vector<std::string> paths;  // of the images, as the documents name them
    std::string compact, full;
};

// The same output and status, for each form of the comparison.
void expect_same(const RunResult& documents, const RunResult& images, const std::string& what) {
    EXPECT_EQ(documents.status, images.status) << what << "\n" << documents.err;
    EXPECT_TRUE(documents.out == images.out) << what << ": " << documents.out.size() << " bytes, not "
                                             << images.out.size() << "\n" << documents.err;
    EXPECT_NE(images.out, "") << what;
    EXPECT_EQ(documents.err, "") << what;
}

// The tally, the reference and two images, as text and as JSON: the
// documents of both forms give what the images give.
TEST(DiffDocuments, CompareAsTheirImagesByteForByte) {
    for (const bool full : {false, true}) {
        const Fleet f(full);
        const std::string documents = full ? "full.jsonl" : "compact.jsonl";
        const std::vector<std::string>& p = f.paths;
        std::string two = full ? f.full : f.compact;
        two.resize(two.find('\n', two.find('\n') + 1) + 1);
        write_file(f.dir.file("two.jsonl"), std::vector<std::uint8_t>(two.begin(), two.end()));
        for (const std::vector<std::string>& json : {std::vector<std::string>{}, std::vector<std::string>{"--json"}}) {
            const auto with = [&](std::vector<std::string> args) {
                args.insert(args.begin(), json.begin(), json.end());
                return args;
            };
            const std::string what = documents + (json.empty() ? "" : " --json");
            expect_same(f.diff(with({"--documents", documents})), f.diff(with({"--files-from", "list"})), what);
            expect_same(f.diff(with({"--reference", p[3], "--documents", documents})),
                        f.diff(with({"--reference", p[3], "--files-from", "list"})), what + " --reference");
            expect_same(f.diff(with({"--documents", "two.jsonl"})), f.diff(with({p[0], p[1]})), what + " two");
            // From standard input, and quiet.
            RunOptions in;
            in.stdin_path = f.dir.file(documents);
            expect_same(f.diff(with({"--documents", "-"}), in), f.diff(with({"--files-from", "list"})), what + " -");
            const RunResult quiet = f.diff(with({"-q", "--documents", documents}));
            EXPECT_EQ(quiet.out, "");
            EXPECT_EQ(quiet.status, 1);
        }
    }
}

// A line that is no document is told with its number and left out, as an
// image that cannot be read is, and the others are compared: status 2.
TEST(DiffDocuments, ALineThatIsNoDocumentIsToldAndLeftOut) {
    const Fleet f;
    std::vector<std::string> lines = split_lines(f.compact);
    const std::string good_third = lines[2];
    lines[2] = good_third.substr(0, 40);  // cut short
    lines.insert(lines.begin() + 4, "");   // a blank line names no document
    lines.insert(lines.begin() + 5, replaced(good_third, "\"format_version\":1", "\"format_version\":9"));
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    write_file(f.dir.file("bad.jsonl"), std::vector<std::uint8_t>(text.begin(), text.end()));
    std::string readable;
    for (std::size_t i = 0; i < f.paths.size(); ++i)
        if (i != 2) readable += f.paths[i] + "\n";
    write_file(f.dir.file("readable"), std::vector<std::uint8_t>(readable.begin(), readable.end()));
    const std::string err = "velkan-diff: bad.jsonl: line 3: not JSON: byte 41: unexpected end of the text\n"
                            "velkan-diff: bad.jsonl: line 6: format_version 9 is not supported; velkan-diff reads 1\n";
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{}, std::vector<std::string>{"--json"}, {"--reference", f.paths[0]}}) {
        std::vector<std::string> args = mode, images = mode;
        args.insert(args.end(), {"--documents", "bad.jsonl"});
        images.insert(images.end(), {"--files-from", "readable"});
        const RunResult r = f.diff(args);
        EXPECT_EQ(r.err, err);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.out == f.diff(images).out) << r.out;
    }
    // Of two documents, one that is none leaves nothing to compare.
    const std::string two = lines[0] + "\n" + lines[2] + "\n";
    write_file(f.dir.file("two.jsonl"), std::vector<std::uint8_t>(two.begin(), two.end()));
    const RunResult r = f.diff({"--documents", "two.jsonl"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "velkan-diff: two.jsonl: line 2: not JSON: byte 41: unexpected end of the text\n");
    EXPECT_EQ(r.status, 2);
}

// The cost of a line is bounded: a line from /dev/zero is given up after
// its first gibibyte, in little memory, and a line too long for a document
// is left out with its number.
TEST(DiffDocuments, LinesOfBoundedCost) {
    const Fleet f;
    RunOptions small;
    small.address_space = std::size_t{256} << 20;
    if (kUnderAddressSanitizer) small.address_space.reset();
    const RunResult zero = f.diff({"--documents", "/dev/zero"}, small);
    EXPECT_EQ(zero.out, "");
    EXPECT_EQ(zero.err, "velkan-diff: /dev/zero: line 1: longer than a document may be (over 1 MiB); the line is left out\n"
                        "velkan-diff: /dev/zero: line 1: no end in its first 1073741824 bytes; the rest of the file is not read\n");
    EXPECT_EQ(zero.status, 2);
    const std::string text = f.compact + std::string(3u << 20, ' ') + "\n" + split_lines(f.compact)[0] + "\n";
    write_file(f.dir.file("long.jsonl"), std::vector<std::uint8_t>(text.begin(), text.end()));
    const RunResult r = f.diff({"--documents", "long.jsonl"});
    const std::size_t count = f.paths.size();
    EXPECT_EQ(r.err, "velkan-diff: long.jsonl: line " + std::to_string(count + 1) +
                         ": longer than a document may be (over 1 MiB); the line is left out\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("values in " + std::to_string(count + 1) + " images"), std::string::npos);
}

// What --documents does not take, and too few documents.
TEST(DiffDocuments, RefusesWhatItCannotCompare) {
    const Fleet f;
    const std::string one = split_lines(f.compact)[0] + "\n";
    write_file(f.dir.file("one.jsonl"), std::vector<std::uint8_t>(one.begin(), one.end()));
    write_file(f.dir.file("none.jsonl"), {});
    const struct {
        std::vector<std::string> args;
        std::string err_start;
    } cases[] = {
        {{"--bytes", "--documents", "compact.jsonl"},
         "velkan-diff: --bytes compares the bytes that no setting reads, which no document holds: it cannot go with "
         "--documents\n"},
        {{"--documents", "compact.jsonl", f.paths[0]},
         "velkan-diff: --documents FILE compares documents, not images: it takes no IMAGE, --files-from or -0\nusage:"},
        {{"--documents", "compact.jsonl", "--files-from", "list"},
         "velkan-diff: --documents FILE compares documents, not images: it takes no IMAGE, --files-from or -0\nusage:"},
        {{"--documents", "one.jsonl"}, "velkan-diff: one document given: two or more are needed, or --reference REF\n"},
        {{"--documents", "none.jsonl"}, "velkan-diff: no document given: two or more are needed, or --reference REF\n"},
        {{"--reference", f.paths[0], "--documents", "none.jsonl"},
         "velkan-diff: no document given: --reference REF needs one or more documents to compare with it\n"},
        {{"--reference", "-", "--documents", "-"},
         "velkan-diff: standard input can be only one of the documents and the reference\n"},
        {{"--documents", "missing.jsonl"}, "velkan-diff: missing.jsonl: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        const RunResult r = f.diff(c.args);
        EXPECT_EQ(r.out, "") << c.args.back();
        EXPECT_EQ(r.err.substr(0, c.err_start.size()), c.err_start) << c.args.back();
        EXPECT_EQ(r.status, 2) << c.args.back();
    }
    // One document with a reference is compared with it.
    EXPECT_EQ(f.diff({"--reference", f.paths[0], "--documents", "one.jsonl"}).status, 0);
}

}  // namespace
}  // namespace documents

}  // namespace velkan::test
