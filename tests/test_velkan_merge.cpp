// velkan-merge as a process: a clean merge replaces OURS (or writes OUT),
// a conflict leaves OURS as it was and lists every conflict, trouble, and
// the document of --json.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/process.h"
#include "tests/support.h"

namespace velkan::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

RunResult velkan_merge(std::vector<std::string> args, const RunOptions& options = {}) {
    args.insert(args.begin(), VELKAN_MERGE);
    return run(args, options);
}

// The sample with the assignments, written as NAME in the directory.
void image_as(const TempDir& dir, const std::string& name, std::vector<std::string> assignments) {
    std::vector<std::string> args = {VELKAN_SET, "-q", "-f", "-o", dir.file(name), kSample};
    args.insert(args.end(), assignments.begin(), assignments.end());
    const RunResult r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
}

ino_t inode_of(const std::string& path) { return stat_of(path).st_ino; }

// base.bin, ours.bin and theirs.bin: the sample, and each side's change.
void three_images(const TempDir& dir, const std::vector<std::string>& ours, const std::vector<std::string>& theirs) {
    image_as(dir, "base.bin", {});
    image_as(dir, "ours.bin", ours);
    image_as(dir, "theirs.bin", theirs);
}

TEST(VelkanMerge, CleanMergeReplacesOurs) {
    TempDir dir;
    three_images(dir, {"led_blink_rate=250ms"}, {"sensor_2_device_id=Disabled"});
    image_as(dir, "expected.bin", {"led_blink_rate=250ms", "sensor_2_device_id=Disabled"});
    const ino_t before = inode_of(dir.file("ours.bin"));
    const RunResult r = velkan_merge({"base.bin", "ours.bin", "theirs.bin"}, {.cwd = dir.path()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(dir.file("ours.bin")), read_file(dir.file("expected.bin")));
    // Replaced by a new file, renamed over it: nothing else is left.
    EXPECT_NE(inode_of(dir.file("ours.bin")), before);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"base.bin", "expected.bin", "ours.bin", "theirs.bin"}));
}

TEST(VelkanMerge, OursThatWouldNotChangeIsLeftAlone) {
    TempDir dir;
    three_images(dir, {"led_blink_rate=250ms"}, {});
    const ino_t before = inode_of(dir.file("ours.bin"));
    const RunResult r = velkan_merge({"base.bin", "ours.bin", "theirs.bin"}, {.cwd = dir.path()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(inode_of(dir.file("ours.bin")), before);
}

TEST(VelkanMerge, ConflictLeavesOursAsItWasAndListsEveryConflict) {
    TempDir dir;
    three_images(dir, {"led_blink_rate=250ms", "ps1_support=No"}, {"led_blink_rate=raw:3", "power_management_version=B01"});
    const std::string ours = read_file(dir.file("ours.bin"));
    const ino_t before = inode_of(dir.file("ours.bin"));
    const RunResult r = velkan_merge({"base.bin", "ours.bin", "theirs.bin"}, {.cwd = dir.path()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "velkan-merge: ps1_support: changed by ours, while theirs changes the layout to "
              "power_management_version=2 (B01), which does not have it: base 1 (Yes), ours 2 (No), theirs 1 (Yes) "
              "[not in its layout]\n"
              "velkan-merge: led_blink_rate: changed on both sides: base 1 (500ms), ours 0 (250ms), theirs 3\n"
              "velkan-merge: 2 conflicts; nothing written, OURS left as it was\n");
    EXPECT_EQ(read_file(dir.file("ours.bin")), ours);
    EXPECT_EQ(inode_of(dir.file("ours.bin")), before);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"base.bin", "ours.bin", "theirs.bin"}));
}

TEST(VelkanMerge, OutputElsewhere) {
    TempDir dir;
    three_images(dir, {"led_blink_rate=250ms"}, {"smart_05=1,2,3,4"});
    image_as(dir, "expected.bin", {"led_blink_rate=250ms", "smart_05=1,2,3,4"});
    const std::string ours = read_file(dir.file("ours.bin"));
    RunResult r = velkan_merge({"-o", "merged.bin", "base.bin", "ours.bin", "theirs.bin"}, {.cwd = dir.path()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir.file("merged.bin")), read_file(dir.file("expected.bin")));
    EXPECT_EQ(read_file(dir.file("ours.bin")), ours);
    // To standard output, and with OURS on standard input.
    r = velkan_merge({"-o", "-", "base.bin", "-", "theirs.bin"}, {.cwd = dir.path(), .stdin_path = dir.file("ours.bin")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, read_file(dir.file("expected.bin")));
}

TEST(VelkanMerge, JsonDocument) {
    TempDir dir;
    three_images(dir, {"led_blink_rate=250ms"}, {"led_blink_rate=raw:3", "smart_05=1,2,3,4"});
    RunResult r = velkan_merge({"--json", "base.bin", "ours.bin", "theirs.bin"}, {.cwd = dir.path()});
    EXPECT_EQ(r.status, 1);
    nlohmann::json d = nlohmann::json::parse(r.out);
    EXPECT_EQ(d["clean"], false);
    EXPECT_EQ(d["written"], false);
    EXPECT_EQ(d["output"], "ours.bin");
    EXPECT_EQ(d["conflicts"].size(), 1u);
    EXPECT_EQ(d["conflicts"][0]["key"], "led_blink_rate");
    EXPECT_EQ(d["changes"].size(), 1u);

    image_as(dir, "theirs.bin", {"smart_05=1,2,3,4"});
    r = velkan_merge({"--json", "base.bin", "ours.bin", "theirs.bin"}, {.cwd = dir.path()});
    EXPECT_EQ(r.status, 0) << r.err;
    d = nlohmann::json::parse(r.out);
    EXPECT_EQ(d["clean"], true);
    EXPECT_EQ(d["written"], true);
    EXPECT_EQ(d["conflicts"].size(), 0u);
    EXPECT_EQ(d["changes"].size(), 2u);
}

// A replacement that fails inside (the preload library's faults, through
// the real system calls) leaves OURS whole and nothing beside it; a
// directory that cannot be synced leaves the merge written, status 3.
TEST(VelkanMerge, AFailedReplacementLeavesOursWhole) {
    for (const std::string fault : {"fail-fsync", "fail-rename", "fail-dir-fsync"}) {
        SCOPED_TRACE(fault);
        TempDir dir;
        three_images(dir, {"led_blink_rate=250ms"}, {"sensor_2_device_id=Disabled"});
        image_as(dir, "expected.bin", {"led_blink_rate=250ms", "sensor_2_device_id=Disabled"});
        const std::string ours = read_file(dir.file("ours.bin"));
        const RunResult r = run({"/usr/bin/env", "LD_PRELOAD=" VELKAN_REPLACE_FAULTS, "VELKAN_REPLACE_FAULT=" + fault,
                                 "ASAN_OPTIONS=verify_asan_link_order=0", VELKAN_MERGE, "base.bin", "ours.bin",
                                 "theirs.bin"},
                                {.cwd = dir.path()});
        const bool written = fault == "fail-dir-fsync";
        EXPECT_EQ(r.status, written ? 3 : 2);
        EXPECT_EQ(r.err, "velkan-merge: ours.bin: " +
                             std::string(written ? "written, but the directory could not be synced: " : "") +
                             "Input/output error\n");
        EXPECT_EQ(read_file(dir.file("ours.bin")), written ? read_file(dir.file("expected.bin")) : ours);
        EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"base.bin", "expected.bin", "ours.bin", "theirs.bin"}));
    }
}

// Standard output that cannot be written (a full device) is trouble, for
// the document and for the merged image alike; OURS is as it was.
TEST(VelkanMerge, StandardOutputThatFails) {
    TempDir dir;
    three_images(dir, {"led_blink_rate=250ms"}, {"sensor_2_device_id=Disabled"});
    const std::string ours = read_file(dir.file("ours.bin"));
    const std::string base = dir.file("base.bin"), theirs = dir.file("theirs.bin");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-o", "-", base, dir.file("ours.bin"), theirs},
          std::vector<std::string>{"--json", "-o", dir.file("merged.bin"), base, dir.file("ours.bin"), theirs},
          std::vector<std::string>{"--json", base, dir.file("ours.bin"), dir.file("ours.bin")}}) {
        const RunResult r = velkan_merge(args, {.stdout_path = "/dev/full"});
        EXPECT_EQ(r.status, 2) << args.front();
        EXPECT_EQ(r.err, "velkan-merge: standard output: No space left on device\n") << args.front();
        EXPECT_EQ(read_file(dir.file("ours.bin")), ours);
    }
}

struct Trouble {
    const char* name;
    std::vector<std::string> args;
    std::string message;
    bool usage = false;
};

void PrintTo(const Trouble& c, std::ostream* os) { *os << c.name; }

class VelkanMergeTrouble : public ::testing::TestWithParam<Trouble> {};

// Trouble is status 2, with nothing written and OURS as it was.
TEST_P(VelkanMergeTrouble, IsToldAndNothingIsWritten) {
    TempDir dir;
    three_images(dir, {"led_blink_rate=250ms"}, {"sensor_2_device_id=Disabled"});
    write_file(dir.file("short.bin"), Bytes(2048, 0));
    fs::create_directory(dir.file("dir"));
    const std::string ours = read_file(dir.file("ours.bin"));
    const RunResult r = velkan_merge(GetParam().args, {.cwd = dir.path()});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    std::string usage;
    if (GetParam().usage) usage = velkan_merge({"--help"}).out;
    EXPECT_EQ(r.err, GetParam().message + usage);
    EXPECT_EQ(read_file(dir.file("ours.bin")), ours);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"base.bin", "dir", "ours.bin", "short.bin", "theirs.bin"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VelkanMergeTrouble,
    ::testing::Values(
        Trouble{"LengthsDiffer", {"base.bin", "ours.bin", "short.bin"},
                "velkan-merge: the images' lengths differ: BASE base.bin 3584 bytes, OURS ours.bin 3584, THEIRS "
                "short.bin 2048\n"},
        Trouble{"BaseMissing", {"missing.bin", "ours.bin", "theirs.bin"},
                "velkan-merge: missing.bin: No such file or directory\n"},
        Trouble{"OursMissing", {"base.bin", "missing.bin", "theirs.bin"},
                "velkan-merge: missing.bin: No such file or directory\n"},
        Trouble{"TheirsIsADirectory", {"base.bin", "ours.bin", "dir"}, "velkan-merge: dir: Is a directory\n"},
        Trouble{"TooLarge", {"base.bin", "ours.bin", "/dev/zero"},
                "velkan-merge: /dev/zero: larger than any CDU image (over 1 MiB)\n"},
        Trouble{"TwoImages", {"base.bin", "ours.bin"}, "", true},
        Trouble{"StandardInputTwice", {"-", "ours.bin", "-"},
                "velkan-merge: standard input can be only one of the images\n", true},
        Trouble{"OursOnStandardInput", {"base.bin", "-", "theirs.bin"},
                "velkan-merge: OURS is standard input, which cannot be replaced: -o OUT writes the merge\n", true},
        Trouble{"JsonAndImageToStandardOutput", {"--json", "-o", "-", "base.bin", "ours.bin", "theirs.bin"},
                "velkan-merge: --json and -o - cannot both write to standard output\n", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VelkanMerge, HelpAndVersion) {
    const RunResult version = velkan_merge({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "velkan-merge (Velkan) " VELKAN_VERSION "\n");
    const RunResult help = velkan_merge({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("usage: velkan-merge [-o OUT] [--json] BASE OURS THEIRS\n")) << help.out;
}

}  // namespace
}  // namespace velkan::test
