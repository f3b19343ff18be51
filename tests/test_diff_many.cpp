// velkan-diff over more than two images, from path lists and against a
// reference, as a process. The trouble that leaves nothing on standard
// output is in test_companions.cpp with that of every companion.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/process.h"
#include "tests/support.h"

namespace velkan::test {
namespace {

using nlohmann::json;

// Several images are compared in one run in two ways: all together, giving a tally of the values
// of each setting that varies, or each against a reference, giving a series of two-image
// comparisons. Fixtures supplies small images and runs velkan-diff in their directory, so output
// and messages carry short names. The tally is checked against one fixed text; reference runs are
// mostly checked against what separate two-image runs print. Status 2 stands for trouble and
// outranks 1, even when the readable images were still compared.
const std::string kSample = VELKAN_SOURCE_DIR "/examples/sample_cdu.bin";

// Four small images in a fresh directory, named relative to it: a.bin has
// power-management layout 1 and zeros elsewhere; b.bin sets the LED blink
// rate and SMART entry 7; c.bin the second sensor's device and is only the
// first 2048 bytes; d.bin uses layout 2.
class Fixtures {
public:
    // Each image is a copy of the same base with its own change, so every difference from a.bin
    // can be traced to one of the lines below. Changing a byte here changes the tally text and the
    // JSON counts further down.
    Fixtures() {
        std::vector<std::uint8_t> base(3584, 0);
        base[1678] = 1;
        write("a.bin", base);
        std::vector<std::uint8_t> b = base;
        // The blink rate is in bits 4 and 5, so 0x20 is the value 2, one without a description.
        b[1542] = 0x20;
        const std::uint8_t smart_7[] = {0xF1, 0x0C, 0, 0x32};
        // Entry 7 of the SMART table starts at 1796 + 28 = 1824.
        std::copy(std::begin(smart_7), std::end(smart_7), b.begin() + 1796 + 7 * 4);
        write("b.bin", b);
        std::vector<std::uint8_t> c = base;
        c[1688] = 2;
        // The bytes cut off were 0 and read as 0, so the shorter length adds only the "bytes read"
        // difference.
        c.resize(2048);
        write("c.bin", c);
        std::vector<std::uint8_t> d = base;
        d[1678] = 2;
        write("d.bin", d);
    }

    // Takes the arguments after the program's name. The working directory is always set to the
    // fixture's, replacing any in the options, so relative names in the arguments and inside lists
    // find the images.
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
            // The separator also follows the last path. It is added as a single character, so '\0'
            // is stored like any other and does not end the text.
            text.push_back(separator);
        }
        return text;
    }
    // The text is copied by its iterators, not as a C string, so lists with NUL separators reach
    // the file whole.
    void write_list(const std::string& name, const std::string& text) const {
        write_file(dir.file(name), std::vector<std::uint8_t>(text.begin(), text.end()));
    }

    // Tests use the directory directly to read an image back for standard input or to add a
    // folder. As a member it is ready before the constructor's body writes the images.
    TempDir dir;

private:
    void write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        write_file(dir.file(name), bytes);
    }
};

// The text with every `from` replaced by `to`.
std::string replaced(const std::string& text, const std::string& from, const std::string& to) {
    // The search goes from left to right and resumes after each match, so the replacement text is
    // not searched again. The text to find must not be empty, or the search would never move on.
    // With "c.bin" to "-", "c.bin, c.bin" becomes "-, -".
    std::string out;
    std::size_t done = 0;
    for (std::size_t at; (at = text.find(from, done)) != std::string::npos; done = at + from.size())
        out.append(text, done, at - done).append(to);
    // What follows the last match is copied here; with no match at all, that is the whole text.
    return out.append(text, done, std::string::npos);
}

// The order matters: the JSON tests refer to images by position, so 0 is a.bin and 3 is d.bin.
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

// Whole output is compared, so the order of the blocks and of the values within them counts too.
// The value shared by three images is given as a bare count, while the image that stands apart is
// named.
TEST(DiffMany, EachValueWithTheImagesThatHoldIt) {
    const Fixtures f;
    const RunResult r = f.diff(kFour);
    EXPECT_EQ(r.out, kFourTally);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
}

// The same file may be given more than once; each mention counts as an image, and no header or
// tally is written when they agree.
TEST(DiffMany, EqualImagesPrintNothing) {
    const Fixtures f;
    const RunResult r = f.diff({"a.bin", "a.bin", "a.bin", "a.bin"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// c.bin's bytes come through the pipe, so the short length must be noticed there as well. Its name
// appears twice in the tally, for the bytes read and for the sensor, and both become "-".
TEST(DiffMany, StandardInputAsOneOfTheImages) {
    const Fixtures f;
    const RunResult r =
        f.diff({"a.bin", "b.bin", "-", "d.bin"}, {.stdin_text = read_file(f.dir.file("c.bin"))});
    EXPECT_EQ(r.out, replaced(kFourTally, "c.bin", "-"));
    EXPECT_EQ(r.status, 1);
}

// Two images in all, however they are named, are compared as two.
TEST(DiffMany, TwoImagesFromAListAreComparedAsTwo) {
    const Fixtures f;
    // The plain two-image run is the yardstick. Its form is also pinned in full, so that the runs
    // below cannot agree with it on a tally.
    const RunResult two = f.diff({"a.bin", "b.bin"});
    ASSERT_EQ(two.status, 1);
    EXPECT_EQ(two.out, "--- a.bin\n+++ b.bin\n"
                       "[Led Settings] LED Blink Rate: 0 (250ms) -> 2\n"
                       "[SMART] 07: empty -> 0xf1 0x0c 0 0x32\n");
    f.write_list("list", f.list({"a.bin", "b.bin"}));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--files-from", "list"}, {"a.bin", "--files-from", "-"}}) {
        // Standard input holds b.bin's name in both passes but is named only in the second, where
        // a.bin comes from the command line. The choice between the two forms must therefore wait
        // until both sources have been counted.
        const RunResult r = f.diff(args, {.stdin_text = f.list({"b.bin"})});
        EXPECT_EQ(r.out, two.out);
        EXPECT_EQ(r.status, 1);
    }
}

// The options must end with --files-from, because the test adds the list's name right after them,
// and the separator must be the one those options ask for. The name becomes part of the test's
// name.
struct ListCase {
    const char* name;
    std::vector<std::string> options;  // before the list's name
    char separator;
    bool on_stdin;
};

// Keeps failure messages to the case's name instead of a dump of its members.
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class DiffFilesFrom : public ::testing::TestWithParam<ListCase> {};

// The list and the command line together name the images; one that cannot
// be opened or read gets its message and is left out, and the others are
// still compared: with a reference, and without.
TEST_P(DiffFilesFrom, LeavesOutAnImageThatCannotBeReadAndSaysSo) {
    const ListCase& c = GetParam();
    const Fixtures f;
    // A directory gives a second kind of failure, with a message different from that of a missing
    // file.
    std::filesystem::create_directory(f.dir.file("folder"));
    // The bad paths stand between good ones, so stopping at the first failure would lose c.bin or
    // d.bin.
    const std::string text = f.list({"b.bin", "missing.bin", "c.bin", "folder", "d.bin"}, c.separator);
    const std::string err =
        "velkan-diff: missing.bin: No such file or directory\nvelkan-diff: folder: Is a directory\n";
    f.write_list("list", text);
    for (const bool reference : {false, true}) {
        std::vector<std::string> args = c.options;
        // The arguments become "a.bin, options, list" or "--reference, a.bin, options, list". Both
        // go in front because the options end with --files-from and must be followed by the list's
        // name.
        args.insert(args.begin(), reference ? "--reference" : "a.bin");
        if (reference) args.insert(args.begin() + 1, "a.bin");
        args.push_back(c.on_stdin ? "-" : "list");
        RunOptions options;
        if (c.on_stdin) options.stdin_text = text;
        const RunResult r = f.diff(args, options);
        // The output must match a run that was never given the bad paths, so the tally's totals
        // may not count them.
        const RunResult readable =
            reference ? f.diff({"--reference", "a.bin", "b.bin", "c.bin", "d.bin"}) : f.diff(kFour);
        EXPECT_EQ(r.err, err) << "reference " << reference;
        EXPECT_EQ(r.out, readable.out) << "reference " << reference;
        // The images also differ, which alone would be 1; the unreadable paths raise it to 2.
        EXPECT_EQ(r.status, 2) << "reference " << reference;
    }
}

// Both spellings of the NUL option are covered, and each separator is tried from a file and from
// standard input.
INSTANTIATE_TEST_SUITE_P(
    Lists, DiffFilesFrom,
    ::testing::Values(ListCase{"LinesInAFile", {"--files-from"}, '\n', false},
                      ListCase{"LinesOnStandardInput", {"--files-from"}, '\n', true},
                      ListCase{"NulSeparated", {"-0", "--files-from"}, '\0', false},
                      ListCase{"NulSeparatedOnStandardInput", {"--null", "--files-from"}, '\0', true}),
    [](const auto& info) { return std::string(info.param.name); });

// Five names are given, but the tally still speaks of four images.
TEST(DiffMany, AnUnreadableImageOnTheCommandLineIsLeftOutToo) {
    const Fixtures f;
    const RunResult r = f.diff({"a.bin", "b.bin", "missing.bin", "c.bin", "d.bin"});
    EXPECT_EQ(r.err, "velkan-diff: missing.bin: No such file or directory\n");
    EXPECT_EQ(r.out, kFourTally);
    EXPECT_EQ(r.status, 2);
}

// Each image that differs from the reference gets exactly what velkan-diff
// prints for the two; images equal to it print nothing.
TEST(DiffReference, IsTheTwoImageComparisonsOneAfterAnother) {
    // a.bin is also among the images compared. It adds nothing to the output, not even a header,
    // so three comparisons are expected from four images.
    const Fixtures f;
    const RunResult r = f.diff({"--reference", "a.bin", "b.bin", "a.bin", "c.bin", "d.bin"});
    EXPECT_EQ(r.out, f.diff({"a.bin", "b.bin"}).out + f.diff({"a.bin", "c.bin"}).out +
                         f.diff({"a.bin", "d.bin"}).out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
}

// These images come from the fuzzing corpus and are given by full path. The status is taken from
// the two-image run instead of being written out, so the test need not know which of them equal
// the sample.
TEST(DiffReference, WithOneImageIsTheTwoImageComparison) {
    const std::string corpus = VELKAN_SOURCE_DIR "/tests/fuzz/corpus/";
    for (const char* name : {"pm_v2.bin", "sample_2048.bin", "sample.bin", "all_ones.bin"}) {
        const std::string image = corpus + name;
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
    // With an empty text the comparisons below would prove nothing.
    ASSERT_FALSE(expected.empty());
    // The list itself arrives on standard input, so the "-" inside it asks for a stream already in
    // use.
    const RunResult listed = f.diff({"--reference", "a.bin", "--files-from", "-"},
                                    {.stdin_text = f.list({"b.bin", "-", "c.bin"})});
    EXPECT_EQ(listed.out, expected);
    EXPECT_EQ(listed.err, "velkan-diff: standard input can be only one of the list and the images\n");
    EXPECT_EQ(listed.status, 2);

    f.write_list("list", f.list({"b.bin", "-", "c.bin"}));
    // Here the reference has taken standard input and the list is a file, so the message speaks of
    // the images alone. The reference's name stands in the header of both comparisons, and both
    // change to "-".
    const RunResult taken = f.diff({"--reference", "-", "--files-from", "list"},
                                   {.stdin_text = read_file(f.dir.file("a.bin"))});
    EXPECT_EQ(taken.out, replaced(expected, "--- a.bin", "--- -"));
    EXPECT_EQ(taken.err, "velkan-diff: standard input can be only one of the images\n");
    EXPECT_EQ(taken.status, 2);

    // Standard input not taken otherwise: the list may name it once.
    const RunResult once = f.diff({"--reference", "a.bin", "--files-from", "list"},
                                  {.stdin_text = read_file(f.dir.file("d.bin"))});
    EXPECT_EQ(once.out, replaced(f.diff({"--reference", "a.bin", "b.bin", "d.bin", "c.bin"}).out,
                                 "+++ d.bin", "+++ -"));
    EXPECT_EQ(once.status, 1);
}

// A list that cannot be read is trouble; against a reference the images
// named before it have been compared and written.
TEST(DiffReference, AListThatCannotBeRead) {
    const Fixtures f;
    // With no other image named, there is nothing to compare before the list fails.
    const RunResult alone = f.diff({"--reference", "a.bin", "--files-from", "missing.list"});
    EXPECT_EQ(alone.out, "");
    EXPECT_EQ(alone.err, "velkan-diff: missing.list: No such file or directory\n");
    EXPECT_EQ(alone.status, 2);

    // b.bin is compared before the list is opened, so its output stands although the run ends with
    // status 2.
    const RunResult after = f.diff({"--reference", "a.bin", "b.bin", "--files-from", "missing.list"});
    EXPECT_EQ(after.out, f.diff({"a.bin", "b.bin"}).out);
    EXPECT_EQ(after.err, "velkan-diff: missing.list: No such file or directory\n");
    EXPECT_EQ(after.status, 2);
}

// Many images, more than one piece of output: each is written in order.
TEST(DiffReference, ManyImagesInOrder) {
    const Fixtures f;
    std::vector<std::string> names;
    // Even positions are d.bin and odd ones b.bin, so the 400 names are 200 repeats of the pair d,
    // b, as the expected text is built below.
    for (int i = 0; i < 400; ++i) names.push_back(i % 2 == 0 ? "d.bin" : "b.bin");
    f.write_list("list", f.list(names));
    const RunResult r = f.diff({"--reference", "a.bin", "--files-from", "list"});
    const std::string d = f.diff({"a.bin", "d.bin"}).out;
    const std::string b = f.diff({"a.bin", "b.bin"}).out;
    std::string expected;
    for (int i = 0; i < 200; ++i) expected += d + b;
    // Guards the purpose of the test: should the comparisons become shorter, the output might no
    // longer pass 64 KiB and the number of images would have to grow.
    ASSERT_GT(expected.size(), 64u * 1024u);
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.status, 1);
    const json doc = json::parse(f.diff({"--json", "--reference", "a.bin", "--files-from", "list"}).out);
    // The size is asserted first because index 399 is read next. That index is odd, so the last
    // image must be b.bin.
    ASSERT_EQ(doc["images"].size(), 400u);
    EXPECT_EQ(doc["images"][399]["file"], "b.bin");
}

// The option may follow an image: the first a.bin is an image to compare, the second is the
// reference, and the third is another image.
TEST(DiffReference, NoImageDifferingIsStatus0) {
    const Fixtures f;
    const RunResult r = f.diff({"a.bin", "--reference", "a.bin", "a.bin"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 0);
}

// The piped bytes are those of a.bin, so a.bin in the list of images equals the reference and
// prints nothing. What remains is b.bin's comparison, with "-" as the reference's name.
TEST(DiffReference, FromStandardInput) {
    const Fixtures f;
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
    // Positions in this array are what the "images" lists further down refer to.
    EXPECT_EQ(doc["images"], json::parse(R"([{"file": "a.bin", "bytes_read": 3584},
        {"file": "b.bin", "bytes_read": 3584}, {"file": "c.bin", "bytes_read": 2048},
        {"file": "d.bin", "bytes_read": 3584}])"));
    // The differing lengths have their own list and are not among the differences, just as the
    // SMART entries are kept apart.
    EXPECT_EQ(doc["bytes_read"], json::parse(R"([{"value": 3584, "count": 3, "images": [0, 1, 3]},
        {"value": 2048, "count": 1, "images": [2]}])"));
    const json& d = doc["differences"];
    // One entry for each block of the text, in the same order.
    ASSERT_EQ(d.size(), 1u + 1u + 16u + 17u + 1u);
    // A null description with a value means that the value has no text; here 2 is such a blink
    // rate.
    EXPECT_EQ(d[0], json::parse(R"({"section_title": "Led Settings", "section_key": "led", "group": null,
        "label": "LED Blink Rate", "key": "led_blink_rate", "values": [
        {"value": 0, "description": "250ms", "count": 3, "images": [0, 2, 3]},
        {"value": 2, "description": null, "count": 1, "images": [1]}]})"));
    // Index 2 comes after the blink rate and the version, and layout 2's 16 settings fill 2 to 17,
    // which puts layout 1's first setting at 18.
    EXPECT_EQ(d[2]["key"], "active_state_power_mode");
    // A null value marks images whose layout lacks the setting. It is counted like any other
    // value, so the counts still add up to 4.
    EXPECT_EQ(d[2]["values"], json::parse(R"([
        {"value": null, "description": null, "count": 3, "images": [0, 1, 2]},
        {"value": 0, "description": "Default", "count": 1, "images": [3]}])"));
    EXPECT_EQ(d[18]["key"], "ps1_support");
    EXPECT_EQ(d[18]["values"][1],
              json::parse(R"({"value": null, "description": null, "count": 1, "images": [3]})"));
    EXPECT_EQ(d.back()["group"], "Sensor 2");
    // For a SMART entry, null stands for an empty one; the threshold of 0 inside a defined entry
    // stays a number.
    EXPECT_EQ(doc["smart"], json::parse(R"([{"index": 7, "values": [
        {"value": null, "count": 3, "images": [0, 2, 3]},
        {"value": {"attribute": 241, "internal_id": 12, "threshold": 0, "flag": 50},
         "count": 1, "images": [1]}]}])"));
}

// The document is written even when nothing differs. The length all images share is not listed
// under bytes_read, which holds values only when they vary, but the images are still named, one
// entry for each mention.
TEST(DiffManyJson, EqualImagesGiveEmptyLists) {
    const Fixtures f;
    const RunResult r = f.diff({"--json", "a.bin", "a.bin", "a.bin"});
    EXPECT_EQ(r.status, 0);
    const json doc = json::parse(r.out);
    EXPECT_EQ(doc["images"].size(), 3u);
    EXPECT_EQ(doc["bytes_read"], json::array());
    EXPECT_EQ(doc["differences"], json::array());
    EXPECT_EQ(doc["smart"], json::array());
}

// Each image's differences are those of the two-image document.
TEST(DiffReferenceJson, EachImageWithTheTwoImageDifferences) {
    const Fixtures f;
    // The missing file stands before d.bin, so d.bin's entry shows that the array goes on after
    // the failure and the document is still closed properly.
    const RunResult r = f.diff(
        {"--json", "--reference", "a.bin", "b.bin", "a.bin", "c.bin", "missing.bin", "d.bin"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "velkan-diff: missing.bin: No such file or directory\n");
    const json doc = json::parse(r.out);
    EXPECT_EQ(doc["format_version"], 2);
    EXPECT_EQ(doc["reference"], json::parse(R"({"file": "a.bin", "bytes_read": 3584})"));
    const json& images = doc["images"];
    // Four of the five images get an entry: missing.bin has none, but a.bin, equal to the
    // reference, does, whereas in text it would leave no trace.
    ASSERT_EQ(images.size(), 4u);
    const char* names[] = {"b.bin", "a.bin", "c.bin", "d.bin"};
    for (std::size_t i = 0; i < 4; ++i) {
        // In the two-image document the reference is "a" and the image is "b", so the length to
        // compare with is b's.
        const json two = json::parse(f.diff({"--json", "a.bin", names[i]}).out);
        EXPECT_EQ(images[i]["file"], names[i]);
        EXPECT_EQ(images[i]["bytes_read"], two["b"]["bytes_read"]) << names[i];
        EXPECT_EQ(images[i]["differences"], two["differences"]) << names[i];
        EXPECT_EQ(images[i]["smart"], two["smart"]) << names[i];
        // file, bytes_read, differences and smart are the whole entry; a new key must be added
        // here as well.
        EXPECT_EQ(images[i].size(), 4u);
    }
    EXPECT_EQ(images[1]["differences"], json::array());
}

// The arguments carry the quiet flag themselves, so its place and spelling can vary from case to
// case. The unnamed namespace keeps this type apart from the one of the same name in the two-image
// tests.
struct QuietCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;
};

// Shows the case's name in failure messages.
void PrintTo(const QuietCase& c, std::ostream* os) { *os << c.name; }

class DiffManyQuiet : public ::testing::TestWithParam<QuietCase> {};

// Only the status tells, so even a full standard output is no trouble;
// trouble is still said on standard error.
TEST_P(DiffManyQuiet, WritesNothingAndTellsByStatus) {
    const QuietCase& c = GetParam();
    const Fixtures f;
    // Writing to /dev/full fails, so an attempt to print would bring a message and change the
    // status in the second pass.
    for (const RunOptions& options : {RunOptions{}, RunOptions{.stdout_path = "/dev/full"}}) {
        const RunResult r = f.diff(c.args, options);
        EXPECT_EQ(r.out, "");
        // Quiet covers standard output only: the message for a missing image is compared in full.
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
    }
}

// In ManyWithTrouble the readable images are equal and in ReferenceWithTrouble b.bin differs, yet
// both expect 2. In the latter the missing file comes after the difference, so a quiet run may not
// stop at the first difference. ReferenceJson also covers the spelling with an equals sign.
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
}  // namespace velkan::test
