// velkan-json --settings and velkan-set --from-file as processes: every
// image of the corpus, and random ones, made again from their text byte for
// byte; a line changed by hand; the refusals and trouble of both.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "set/messages.h"
#include "set/settings_file.h"
#include "tests/process.h"
#include "tests/support.h"

namespace velkan::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

RunResult velkan_json(std::vector<std::string> args, const RunOptions& options = {}) {
    args.insert(args.begin(), VELKAN_JSON);
    return run(args, options);
}

// The image made again from the settings text of the file, through both
// programs: the text on velkan-set's standard input.
std::string rebuilt(const TempDir& dir, const std::string& image) {
    const RunResult text = velkan_json({"--settings", image});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.err, "");
    write_file(dir.file("settings.txt"), Bytes(text.out.begin(), text.out.end()));
    const std::string length = std::to_string(fs::file_size(image));
    const RunResult set = velkan_set({"-q", "--force", "--new", length, "--from-file", "-", "-o", dir.file("new.bin")},
                                     {.stdin_path = dir.file("settings.txt")});
    EXPECT_EQ(set.status, 0) << set.err;
    return read_file(dir.file("new.bin"));
}

TEST(VelkanSettings, CorpusImagesAreMadeAgain) {
    TempDir dir;
    std::vector<std::string> files{kSample};
    for (const auto& e : fs::directory_iterator(VELKAN_SOURCE_DIR "/tests/fuzz/corpus")) files.push_back(e.path());
    for (const std::string& file : files) EXPECT_EQ(rebuilt(dir, file), read_file(file)) << file;
}

TEST(VelkanSettings, RandomImagesAreMadeAgain) {
    TempDir dir;
    std::mt19937 random(2024);
    for (unsigned i = 0; i < 40; ++i) {
        Bytes image(i % 2 == 0 ? 2048 : 3584);
        for (std::uint8_t& b : image) b = static_cast<std::uint8_t>(random());
        image[1678] = static_cast<std::uint8_t>((image[1678] & 0xF0) | (i / 2 % 16));
        write_file(dir.file("image.bin"), image);
        ASSERT_EQ(rebuilt(dir, dir.file("image.bin")), read_file(dir.file("image.bin"))) << i;
    }
}

// One line changed by hand: velkan-diff shows exactly that change, and a
// value the drive does not define is refused, with its line, unless forced.
TEST(VelkanSettings, ALineChangedByHand) {
    TempDir dir;
    std::string text = velkan_json({"--settings", kSample}).out;
    const std::string line = "led_blink_rate=500ms ";
    const std::size_t at = text.find(line);
    ASSERT_NE(at, std::string::npos);
    std::string changed = text;
    changed.replace(at, line.size(), "led_blink_rate=250ms ");
    write_file(dir.file("changed.txt"), Bytes(changed.begin(), changed.end()));
    RunResult r = velkan_set({"-q", "--new", "3584", "--from-file", "changed.txt", "-o", "new.bin"}, {.cwd = dir.path()});
    EXPECT_EQ(r.status, 0) << r.err;
    const RunResult diff = run({VELKAN_DIFF, kSample, dir.file("new.bin")});
    EXPECT_EQ(diff.status, 1);
    EXPECT_EQ(diff.out, "--- " + kSample + "\n+++ " + dir.file("new.bin") +
                            "\n[Led Settings] LED Blink Rate: 1 (500ms) -> 0 (250ms)\n");
    // The same text applied onto the image itself: the one change.
    r = velkan_set({"--from-file", "changed.txt", kSample}, {.cwd = dir.path()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "[Led Settings] LED Blink Rate: 1 (500ms) -> 0 (250ms)\n");

    changed = text;
    changed.replace(at, line.size(), "led_blink_rate=raw:3 ");
    write_file(dir.file("undefined.txt"), Bytes(changed.begin(), changed.end()));
    r = velkan_set({"--new", "3584", "--from-file", "undefined.txt", "-o", "refused.bin"}, {.cwd = dir.path()});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "velkan-set: undefined.txt: line 7: led_blink_rate=raw:3: 3 is not a value led_blink_rate defines: 0 "
              "(250ms), 1 (500ms)\n"
              "velkan-set: nothing written: 1 finding that the image did not have (--force writes it anyway)\n");
    EXPECT_FALSE(fs::exists(dir.file("refused.bin")));
    r = velkan_set({"-q", "--force", "--new", "3584", "--from-file", "undefined.txt", "-o", "forced.bin"},
                   {.cwd = dir.path()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err,
              "velkan-set: undefined.txt: line 7: led_blink_rate=raw:3: 3 is not a value led_blink_rate defines: 0 "
              "(250ms), 1 (500ms)\n");
}

// The text names nothing of the file: the same bytes under another name,
// or on standard input, give the same text.
TEST(VelkanSettings, TextIsTheSameWhateverTheName) {
    TempDir dir;
    fs::copy_file(kSample, dir.file("other name\n.bin"));
    const RunResult a = velkan_json({"--settings", kSample});
    const RunResult b = velkan_json({"--settings", dir.file("other name\n.bin")});
    const RunResult c = velkan_json({"--settings", "-"}, {.stdin_path = kSample});
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(a.out, c.out);
}

// Memory of ten times a file's size, beside the program's own (some 8 MiB
// of address space): RLIMIT_AS holds velkan-set to that, and one that
// needs more is ended by the allocation that fails. Under
// AddressSanitizer, which maps terabytes of shadow memory, no limit is set
// and no peak compared.
RunOptions within_ten_times(std::size_t size) {
    if (kUnderAddressSanitizer) return {};
    return {.address_space = 10 * size + (std::size_t{16} << 20)};
}

// A settings file of the largest size read every line of which is wrong:
// each gives a message, but only the first kMostMessages are kept and the
// rest counted, so that the file is refused within ten times its size in
// memory, also under a long path that every message names, and nothing is
// written. Its peak is compared with that of a file of kMostMessages such
// lines: a child's peak is at least its parent's when it was made, the
// test's own.
TEST(VelkanSettings, AFileEveryLineOfWhichIsWrongIsRefusedWithinTenTimesItsSize) {
    struct Case {
        const char* name;
        std::string line;
        std::string first;     // the first message, FILE for the file's name
        std::size_t path = 0;  // the file's path is at least this long
    };
    const Case cases[] = {
        {"UnknownKeys", "x=1", "FILE: line 1: unknown key 'x'"},
        {"UnknownKeysWithNearOnes", "led_blink_rat=250ms",
         "FILE: line 1: unknown key 'led_blink_rat' (did you mean led_blink_rate?)", 200},
        {"NoSuchDescription", "led_blink_rate=xyz",
         "FILE: line 1: led_blink_rate=xyz: 'xyz' is not a description of led_blink_rate: 0 (250ms), 1 (500ms)"},
        {"UnreadOffsetNotANumber", "unread_x=00",
         "FILE: line 1: unread_x=00: an unread line's key is unread_ and the offset of its first byte, in decimal, "
         "as unread_1536"},
        {"ControlCharacters", "\x01", "FILE: line 1: '\\x01' holds characters that no assignment has"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::string text;
        std::size_t lines_written = 0;
        while (text.size() + c.line.size() + 1 <= kMaxSettingsFileSize) {
            text.append(c.line).push_back('\n');
            ++lines_written;
        }
        std::string file = dir.file("drive.txt");
        if (file.size() < c.path) {
            const std::string sub = dir.file(std::string(c.path - file.size(), 'd'));
            fs::create_directory(sub);
            file = sub + "/drive.txt";
        }
        write_file(file, Bytes(text.begin(), text.end()));

        std::string few;
        for (std::size_t i = 0; i < kMostMessages; ++i) few.append(c.line).push_back('\n');
        write_file(dir.file("few.txt"), Bytes(few.begin(), few.end()));

        const RunResult at_the_bound =
            velkan_set({"-q", "-o", dir.file("out.bin"), "--from-file", dir.file("few.txt"), kSample});
        const RunResult r =
            velkan_set({"-q", "-o", dir.file("out.bin"), "--from-file", file, kSample}, within_ten_times(text.size()));
        EXPECT_EQ(r.status, 2) << c.name << ": " << r.err.substr(0, 200);
        EXPECT_FALSE(fs::exists(dir.file("out.bin"))) << c.name;
        if (!kUnderAddressSanitizer) {
            EXPECT_LT(r.peak_rss_kib, at_the_bound.peak_rss_kib + static_cast<long>(10 * text.size() / 1024))
                << c.name << ": KiB at the peak for " << text.size() << " bytes: " << r.peak_rss_kib << ", for "
                << few.size() << ": " << at_the_bound.peak_rss_kib;
        }
        const std::vector<std::string> lines = split_lines(r.err);
        ASSERT_EQ(lines.size(), kMostMessages + 1) << c.name;
        std::string first = "velkan-set: " + c.first;
        first.replace(first.find("FILE"), 4, file);
        EXPECT_EQ(lines.front(), first) << c.name;
        EXPECT_EQ(lines.back(), "velkan-set: " + file + ": and " + std::to_string(lines_written - kMostMessages) +
                                    " more messages")
            << c.name;
    }
}

struct SettingsTrouble {
    const char* name;
    std::vector<std::string> args;
    std::string message;
    bool usage = false;
};

void PrintTo(const SettingsTrouble& c, std::ostream* os) { *os << c.name; }

class VelkanSettingsTrouble : public ::testing::TestWithParam<SettingsTrouble> {};

TEST_P(VelkanSettingsTrouble, IsTold) {
    TempDir dir;
    fs::create_directory(dir.file("dir"));
    write_file(dir.file("f.txt"), {'x', '\n'});
    const SettingsTrouble& c = GetParam();
    const bool json = c.args.front() == "json";
    const std::vector<std::string> args(c.args.begin() + 1, c.args.end());
    const RunResult r = json ? velkan_json(args, {.cwd = dir.path()}) : velkan_set(args, {.cwd = dir.path()});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    std::string usage;
    if (c.usage) usage = (json ? velkan_json({"--help"}) : velkan_set({"--help"})).out;
    EXPECT_EQ(r.err, c.message + usage);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VelkanSettingsTrouble,
    ::testing::Values(
        SettingsTrouble{"TwoImages", {"json", "--settings", kSample, kSample},
                        "velkan-json: --settings takes one IMAGE and no other option\n", true},
        SettingsTrouble{"WithLines", {"json", "--settings", "--lines", kSample},
                        "velkan-json: --settings takes one IMAGE and no other option\n", true},
        SettingsTrouble{"WithAList", {"json", "--settings", "--files-from", "f.txt"},
                        "velkan-json: --settings takes one IMAGE and no other option\n", true},
        SettingsTrouble{"Missing", {"json", "--settings", "missing.bin"},
                        "velkan-json: missing.bin: No such file or directory\n"},
        SettingsTrouble{"Directory", {"json", "--settings", "dir"}, "velkan-json: dir: Is a directory\n"},
        SettingsTrouble{"TooLarge", {"json", "--settings", "/dev/zero"},
                        "velkan-json: /dev/zero: larger than any CDU image (over 1 MiB)\n"},
        SettingsTrouble{"FileAndDocument", {"set", "--from-file", "f.txt", "--from-json", "f.txt", kSample},
                        "velkan-set: --from-json and --from-file cannot be used together\n", true},
        SettingsTrouble{"FileAndImageOnStandardInput", {"set", "--from-file", "-", "-"},
                        "velkan-set: standard input can be only one of IMAGE and the --from-file settings\n", true},
        SettingsTrouble{"FileMissing", {"set", "--from-file", "missing.txt", kSample},
                        "velkan-set: missing.txt: No such file or directory\n"},
        SettingsTrouble{"FileTooLarge", {"set", "--from-file", "/dev/zero", kSample},
                        "velkan-set: /dev/zero: larger than a settings file may be (over 8 MiB)\n"},
        SettingsTrouble{"FileLine", {"set", "--from-file", "f.txt", kSample},
                        "velkan-set: f.txt: line 1: 'x' is not an assignment of the form KEY=VALUE\n"},
        SettingsTrouble{"DescribeWithAFile", {"set", "--describe", "--from-file", "f.txt", "led_blink_rate"},
                        "velkan-set: --describe takes no -o, -i, --from-json, --from-file or --new\n", true},
        // --new takes another length only with --force, and not past 1 MiB.
        SettingsTrouble{"NewOfAnotherLength", {"set", "--new", "1700"}, "velkan-set: --new takes 2048 or 3584, not '1700'\n",
                        true},
        SettingsTrouble{"NewTooLong", {"set", "--force", "--new", "1048577"},
                        "velkan-set: --new takes 2048 or 3584, or with --force any length up to 1048576, not "
                        "'1048577'\n",
                        true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VelkanSettings, NewOfAnyLengthWithForce) {
    for (const std::string length : {"0", "1700", "1048576"}) {
        const RunResult r = velkan_set({"-q", "--force", "--new", length, "-o", "-", "led_blink_rate=raw:0"},
                                       {.stdout_path = "/dev/null"});
        EXPECT_EQ(r.status, 0) << length << ": " << r.err;
    }
    TempDir dir;
    const RunResult r = velkan_set({"-q", "-f", "--new", "1700", "-o", dir.file("short.bin")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(fs::file_size(dir.file("short.bin")), 1700u);
}

}  // namespace
}  // namespace velkan::test
