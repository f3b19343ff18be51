// velkan-diff as a process: what it lists and its cmp-like exit statuses.
// The trouble cases, with those of every companion, are in test_companions.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/process.h"
#include "tests/support.h"

namespace velkan::test {
namespace {

// Images are made by patching bytes of the checked-in sample or by writing zeros, passed to a real
// velkan-diff process, and judged by the exact text on standard output and the exit status: 0 for
// no difference, 1 for some. The expected old values, such as LM73 or 500118192, come from the
// sample, so changing that file changes what these tests must expect. A test that needs changed
// images makes its own TempDir, so no test depends on another having run.
const std::string kSample = VELKAN_SOURCE_DIR "/examples/sample_cdu.bin";

// A copy of the sample with some bytes changed, written into the directory.
std::string sample_with(const TempDir& dir, const std::string& name, std::vector<Byte> changes) {
    // The changes are applied in order, so a later one wins at the same offset. at() throws for an
    // offset past the end, so a wrong offset stops the test instead of making the image longer.
    std::string bytes = read_file(kSample);
    for (const Byte& b : changes) bytes.at(b.offset) = static_cast<char>(b.value);
    const std::string path = dir.file(name);
    write_file(path, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    return path;
}

RunResult diff(const std::string& a, const std::string& b, const RunOptions& options = {}) {
    return run({VELKAN_DIFF, a, b}, options);
}

// The two lines that open any difference, naming the images as given.
std::string header(const std::string& a, const std::string& b) {
    // The names must be spelled as the command line had them, so an image read from standard input
    // appears as "-".
    return "--- " + a + "\n+++ " + b + "\n";
}

// SMART entry i lies at 1796 + 4i: attribute, internal id, threshold, flag.
constexpr unsigned entry(unsigned i) { return 1796 + 4 * i; }

// Not even the two header lines are written when nothing differs.
TEST(Diff, EqualImagesPrintNothing) {
    const RunResult r = diff(kSample, kSample);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST(Diff, OneChangedSettingIsTheOnlyLineAfterTheHeader) {
    TempDir dir;
    // Byte 1688 holds 2 (LM73) in the sample.
    const std::string b = sample_with(dir, "b.bin", {{1688, 255}});
    const RunResult r = diff(kSample, b);
    EXPECT_EQ(r.out, header(kSample, b) +
                         "[Temperature Sensor Settings / Sensor 2] Device ID: 2 (LM73) -> 255 (Disabled)\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
}

TEST(Diff, ValuesWithoutDescriptionsAndSignedCounts) {
    TempDir dir;
    // The blink rate is in bits 4 and 5, so 0x31 gives 3, which has no description. Byte 1719 is
    // the top byte of a little-endian word: 500118192 is 0x1DCF32B0, and 0xFFCF32B0 read as a
    // signed number is -3198288.
    const std::string b = sample_with(dir, "b.bin", {{1542, 0x31}, {1719, 0xFF}});
    const RunResult r = diff(kSample, b);
    EXPECT_EQ(r.out,
              header(kSample, b) +
                  "[Led Settings] LED Blink Rate: 1 (500ms) -> 3\n"
                  "[Low Level Format Settings] Max LBA Count for 512B Sectors: 500118192 -> -3198288\n");
    EXPECT_EQ(r.status, 1);
}

// Two of these sit right beside bytes that do count. 0x11 | 0xCC is 0xDD, which keeps bits 0-1 and
// 4-5 of the LED byte as they were, and 1796 + 4 * 30 = 1916 is the first byte after SMART entry
// 29.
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
    // Two header lines, the version itself, 16 settings that only layout 2 has, then 15 power and
    // 2 DevSleep settings that only layout 1 has: 36 lines. The indexes below follow from this, 3
    // to 18 for B and 19 to 35 for A, so a wrong count must stop the test here.
    ASSERT_EQ(lines.size(), 2u + 1u + 16u + 15u + 2u);
    EXPECT_EQ(lines[2], "[Power Managment Settings] Power Management Version: 1 (B02) -> 2 (B01)");
    EXPECT_EQ(lines[3], "[Power Managment Settings] Active State Power Mode: only in B: 1 (PS0)");
    EXPECT_EQ(lines[19], "[Power Managment Settings] PS1 Support: only in A: 1 (Yes)");
    EXPECT_EQ(lines[35], "[DevSleep Settings] DevSleep Wakeup with COMWAKE: only in A: 2 (Supported)");

    // Swapping the images keeps the number of lines but turns "only in A" into "only in B".
    const RunResult back = diff(v2, kSample);
    EXPECT_EQ(split_lines(back.out).size(), lines.size());
    EXPECT_NE(back.out.find("PS1 Support: only in B: 1 (Yes)\n"), std::string::npos);
}

TEST(Diff, SmartEntriesAreComparedByIndex) {
    TempDir dir;
    // Entry 7's threshold is already 0, so clearing its other three bytes makes it empty. In entry
    // 9 a threshold alone, with the other bytes 0, is enough to make it defined.
    const std::string b = sample_with(
        dir, "b.bin", {{entry(7), 0}, {entry(7) + 1, 0}, {entry(7) + 3, 0}, {entry(9) + 2, 42}});
    const RunResult r = diff(kSample, b);
    EXPECT_EQ(r.out, header(kSample, b) +
                         "[SMART] 07: 0xf1 0x0c 0 0x32 -> empty\n"
                         "[SMART] 09: empty -> 0x00 0x00 42 0x00\n");
    EXPECT_EQ(r.status, 1);
}

TEST(Diff, TheLastSmartEntryCounts) {
    TempDir dir;
    // Entry 29 is set in both images, so the pair differs in the threshold byte at 1914 and
    // neither side prints as empty.
    const std::string a = sample_with(dir, "a.bin", {{entry(29), 0xC2}, {entry(29) + 2, 50}});
    const std::string b = sample_with(dir, "b.bin", {{entry(29), 0xC2}, {entry(29) + 2, 51}});
    const RunResult r = diff(a, b);
    EXPECT_EQ(r.out, header(a, b) + "[SMART] 29: 0xc2 0x00 50 0x00 -> 0xc2 0x00 51 0x00\n");
    EXPECT_EQ(r.status, 1);
}

TEST(Diff, TruncatedImageShowsTheBytesReadBeforeTheZeroedSettings) {
    TempDir dir;
    std::string bytes = read_file(kSample);
    // The bytes cut off count as 0, so settings beyond 2048 show up as changes to 0. The SMART
    // table ends before 2048 and adds no lines.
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
    write_file(dir.file("full.bin"), std::vector<std::uint8_t>(3584, 0));
    write_file(dir.file("short.bin"), std::vector<std::uint8_t>(2048, 0));
    // Running inside the directory lets the images be given by bare names, which the header then
    // repeats.
    const RunResult r = run({VELKAN_DIFF, "short.bin", "full.bin"}, {.cwd = dir.path()});
    EXPECT_EQ(r.out, header("short.bin", "full.bin") + "[Image] bytes read: 2048 -> 3584\n");
    EXPECT_EQ(r.status, 1);
}

TEST(Diff, StandardInputAsOneImage) {
    // The same bytes arrive once through the pipe and once from the file, so "-" by itself must
    // not count as a difference.
    const RunResult same = diff("-", kSample, {.stdin_text = read_file(kSample)});
    EXPECT_EQ(same.out, "");
    EXPECT_EQ(same.status, 0);

    TempDir dir;
    const std::string b = sample_with(dir, "b.bin", {{1688, 255}});
    // Here standard input is the second image, so the header's +++ line names it.
    const RunResult r = diff(b, "-", {.stdin_text = read_file(kSample)});
    EXPECT_EQ(r.out, header(b, "-") +
                         "[Temperature Sensor Settings / Sensor 2] Device ID: 255 (Disabled) -> 2 (LM73)\n");
    EXPECT_EQ(r.status, 1);
}

TEST(Diff, OptionsMayFollowTheImages) {
    TempDir dir;
    const std::string b = sample_with(dir, "b.bin", {{1688, 255}});
    const RunResult r = run({VELKAN_DIFF, kSample, b, "-q"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
}

// The name becomes part of the test's name, so it must be unique and made of letters and digits.
// The status has to agree with the choice of images made by different.
struct QuietCase {
    const char* name;
    const char* flag;
    bool different;
    int status;
};

// GoogleTest finds this by argument-dependent lookup and prints the name for a parameter instead
// of its raw bytes.
void PrintTo(const QuietCase& c, std::ostream* os) { *os << c.name; }

class DiffQuiet : public ::testing::TestWithParam<QuietCase> {};

// Only the status tells; nothing is written, so even a full standard output
// is no trouble.
TEST_P(DiffQuiet, WritesNothingAndTellsByStatus) {
    const QuietCase& c = GetParam();
    TempDir dir;
    // When no difference is wanted, the sample is compared with itself.
    const std::string b = c.different ? sample_with(dir, "b.bin", {{1542, 0x31}}) : kSample;
    // Every write to /dev/full fails for lack of space, so an attempt to print would show up as
    // trouble in the second pass.
    for (const RunOptions& options : {RunOptions{}, RunOptions{.stdout_path = "/dev/full"}}) {
        const RunResult r = run({VELKAN_DIFF, c.flag, kSample, b}, options);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, c.status);
    }
}

INSTANTIATE_TEST_SUITE_P(Images, DiffQuiet,
                         ::testing::Values(QuietCase{"Equal", "-q", false, 0},
                                           QuietCase{"Different", "-q", true, 1},
                                           QuietCase{"LongEqual", "--quiet", false, 0},
                                           QuietCase{"LongDifferent", "--quiet", true, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// No JSON document appears either, though --json without -q writes one even for equal images.
TEST(Diff, QuietWinsOverJson) {
    TempDir dir;
    const RunResult r =
        run({VELKAN_DIFF, "--json", "-q", kSample, sample_with(dir, "b.bin", {{1542, 0x31}})});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
}

}  // namespace
}  // namespace velkan::test
