// velkan-diff as a process: what it lists and its cmp-like exit statuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/process.h"
#include "tests/support.h"

namespace velkan::test {
namespace {

const std::string kSample = VELKAN_SOURCE_DIR "/examples/sample_cdu.bin";

// A copy of the sample with some bytes changed, written into the directory.
std::string sample_with(const TempDir& dir, const std::string& name, std::vector<Byte> changes) {
    std::string bytes = read_file(kSample);
    for (const Byte& b : changes) bytes.at(b.offset) = static_cast<char>(b.value);
    const std::string path = dir.file(name);
    write_file(path, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    return path;
}

RunResult diff(const std::string& a, const std::string& b, const RunOptions& options = {}) {
    return run({VELKAN_DIFF, a, b}, options);
}

TEST(Diff, EqualImagesPrintNothing) {
    const RunResult r = diff(kSample, kSample);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 0);
}

TEST(Diff, OneChangedSettingIsTheOnlyLine) {
    TempDir dir;
    const RunResult r = diff(kSample, sample_with(dir, "b.bin", {{1688, 255}}));
    EXPECT_EQ(r.out,
              "[Temperature Sensor Settings / Sensor 2] Device ID: 2 (LM73) -> 255 (Disabled)\n");
    EXPECT_EQ(r.status, 1);
}

TEST(Diff, ValuesWithoutDescriptionsAndSignedCounts) {
    TempDir dir;
    const RunResult r = diff(kSample, sample_with(dir, "b.bin", {{1542, 0x31}, {1719, 0xFF}}));
    EXPECT_EQ(r.out,
              "[Led Settings] LED Blink Rate: 1 (500ms) -> 3\n"
              "[Low Level Format Settings] Max LBA Count for 512B Sectors: 500118192 -> -3198288\n");
    EXPECT_EQ(r.status, 1);
}

TEST(Diff, BytesNoSettingReadsDoNotCount) {
    TempDir dir;
    // The tag at the start, byte 1625 between read scrub fields, the unused
    // bits of the LED byte and a byte past the SMART table.
    const RunResult r =
        diff(kSample, sample_with(dir, "b.bin", {{0, 'X'}, {1625, 9}, {1542, 0x11 | 0xCC}, {1916, 1}}));
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 0);
}

TEST(Diff, OtherPowerManagementLayoutIsListedAsOnlyInOneImage) {
    TempDir dir;
    const std::string v2 = sample_with(dir, "v2.bin", {{1678, 2}});
    const RunResult r = diff(kSample, v2);
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> lines = split_lines(r.out);
    ASSERT_EQ(lines.size(), 1u + 16u + 15u + 2u);
    EXPECT_EQ(lines[0], "[Power Managment Settings] Power Management Version: 1 (B02) -> 2 (B01)");
    EXPECT_EQ(lines[1], "[Power Managment Settings] Active State Power Mode: only in B: 1 (PS0)");
    EXPECT_EQ(lines[17], "[Power Managment Settings] PS1 Support: only in A: 1 (Yes)");
    EXPECT_EQ(lines[33], "[DevSleep Settings] DevSleep Wakeup with COMWAKE: only in A: 2 (Supported)");

    const RunResult back = diff(v2, kSample);
    EXPECT_EQ(split_lines(back.out).size(), lines.size());
    EXPECT_NE(back.out.find("PS1 Support: only in B: 1 (Yes)\n"), std::string::npos);
}

TEST(Diff, SmartEntriesAreComparedByIndex) {
    TempDir dir;
    const RunResult r = diff(kSample, sample_with(dir, "b.bin", {{1796 + 4 * 7, 0}, {1796 + 4 * 7 + 1, 0},
                                                                 {1796 + 4 * 7 + 3, 0},
                                                                 {1796 + 4 * 9 + 2, 42}}));
    EXPECT_EQ(r.out,
              "[SMART] 07: 0xf1 0x0c 0 0x32 -> empty\n"
              "[SMART] 09: empty -> 0x00 0x00 42 0x00\n");
    EXPECT_EQ(r.status, 1);
}

TEST(Diff, ShortFileComparesAsZeros) {
    TempDir dir;
    std::string bytes = read_file(kSample);
    bytes.resize(2048);
    const std::string short_path = dir.file("short.bin");
    write_file(short_path, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    const RunResult r = diff(kSample, short_path);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("[End of Life Behavior] EOL Threshold 2 Percentage: 5 -> 0\n"), std::string::npos);
}

TEST(Diff, StandardInputAsOneImage) {
    const RunResult r = diff("-", kSample, {.stdin_text = read_file(kSample)});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 0);
}

struct TroubleCase {
    const char* name;
    std::vector<std::string> args;
};

void PrintTo(const TroubleCase& c, std::ostream* os) { *os << c.name; }

class DiffTrouble : public ::testing::TestWithParam<TroubleCase> {};

TEST_P(DiffTrouble, ExitsWithTwoAndSaysWhyOnStandardError) {
    TempDir dir;
    std::vector<std::string> argv = {VELKAN_DIFF};
    for (const std::string& a : GetParam().args) argv.push_back(a == "DIR" ? dir.path() : a);
    const RunResult r = run(argv);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, DiffTrouble,
    ::testing::Values(TroubleCase{"NoArguments", {}}, TroubleCase{"OneArgument", {kSample}},
                      TroubleCase{"ThreeArguments", {kSample, kSample, kSample}},
                      TroubleCase{"MissingFirst", {"/nonexistent/a.bin", kSample}},
                      TroubleCase{"MissingSecond", {kSample, "/nonexistent/b.bin"}},
                      TroubleCase{"Directory", {kSample, "DIR"}},
                      TroubleCase{"StandardInputTwice", {"-", "-"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Diff, MissingFileNamesItself) {
    const RunResult r = run({VELKAN_DIFF, kSample, "/nonexistent/b.bin"});
    EXPECT_EQ(r.err, "velkan-diff: /nonexistent/b.bin: No such file or directory\n");
}

}  // namespace
}  // namespace velkan::test
