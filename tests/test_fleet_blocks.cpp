// velkan-fleet's accounting (cli/fleet_blocks.h): the list counted and
// copied, GNU parallel's framed output read block by block, the blocks that
// did not stand named, the messages passed on; and velkan-fleet-blocks, the
// program that runs it, as a process.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "cli/fleet_blocks.h"
#include "tests/process.h"
#include "tests/support.h"

namespace velkan::test {
namespace {

std::string begin_block(int block) { return "\x1e" "B " + std::to_string(block) + "\n"; }
std::string end_block(int block, int status) {
    return "\x1e" "E " + std::to_string(block) + " " + std::to_string(status) + "\n";
}
std::string doc(int image) { return "{\"file\":\"img" + std::to_string(image) + ".bin\"}\n"; }
// A try of a block as the job writes it: its frames around the documents.
std::string framed(int block, std::vector<int> images, int status) {
    std::string text = begin_block(block);
    for (const int image : images) text += doc(image);
    return text + end_block(block, status);
}
std::string docs(std::vector<int> images) {
    std::string text;
    for (const int image : images) text += doc(image);
    return text;
}

// The text fed in pieces of the size (0: all at once).
template <typename Reader>
void feed(Reader& reader, const std::string& text, std::size_t piece) {
    if (piece == 0) piece = text.size() + 1;
    for (std::size_t at = 0; at < text.size(); at += piece) reader.read(std::string_view(text).substr(at, piece));
    reader.end();
}

constexpr std::size_t kPieces[] = {0, 1, 2, 7, 4096};

// ---------------------------------------------------------------------------
// The list.

struct ListCase {
    const char* name;
    char separator;
    std::string list;
    std::string copy;  // what GNU parallel is handed
    std::uint64_t paths;
    bool relative;
};

void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class FleetList : public ::testing::TestWithParam<ListCase> {};

TEST_P(FleetList, CountsAndCopiesThePathsInAnyPieces) {
    const ListCase& c = GetParam();
    for (const std::size_t piece : kPieces) {
        std::string copied;
        {
            OutputBuffer copy(copied);
            ListCopy list(c.separator, copy);
            feed(list, c.list, piece);
            copy.flush();
            EXPECT_EQ(list.paths(), c.paths) << "pieces of " << piece;
            EXPECT_EQ(list.relative(), c.relative) << "pieces of " << piece;
        }
        EXPECT_EQ(copied, c.copy) << "pieces of " << piece;
    }
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Cases, FleetList,
    ::testing::Values(
        ListCase{"Empty", '\n', "", "", 0, false},
        ListCase{"Absolute", '\n', "/a/one.bin\n/b/two.bin\n", "/a/one.bin\n/b/two.bin\n", 2, false},
        ListCase{"LastLineWithoutNewline", '\n', "/a\n/b", "/a\n/b\n", 2, false},
        ListCase{"OneRelativeFirst", '\n', "a\n/b\n", "a\n/b\n", 2, true},
        ListCase{"OneRelativeLast", '\n', "/a\n/b\nc", "/a\n/b\nc\n", 3, true},
        ListCase{"SpaceBeforeTheSlash", '\n', "/a\n /b\n", "/a\n /b\n", 2, true},
        // velkan-json names no path for a blank line, so neither does the count.
        ListCase{"BlankLines", '\n', "\n/a\n\n\n/b\n\n", "/a\n/b\n", 2, false},
        ListCase{"OnlyBlankLines", '\n', "\n\n\n", "", 0, false},
        ListCase{"CarriageReturnIsPartOfThePath", '\n', "/a\r\n", "/a\r\n", 1, false},
        ListCase{"NulInsideALineIsKept", '\n', "/a\0b\n"s, "/a\0b\n"s, 1, false},
        ListCase{"NulSeparated", '\0', "/a\0/b\0"s, "/a\0/b\0"s, 2, false},
        ListCase{"NulSeparatedNewlineInAPath", '\0', "/a\nb\0/c"s, "/a\nb\0/c\0"s, 2, false},
        ListCase{"NulSeparatedEmptyEntries", '\0', "\0/a\0\0b\0\0"s, "/a\0b\0"s, 2, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The frames: five paths in blocks of two (paths 1-2, 3-4 and 5).

struct FramesCase {
    const char* name;
    std::string input;   // GNU parallel's output
    std::string output;  // the documents written
    std::vector<int> statuses;  // each block's, from block 1: -1 when it did not stand
};

void PrintTo(const FramesCase& c, std::ostream* os) { *os << c.name; }

const FleetBlocks kFiveInTwos{5, 2};

class FleetFrames : public ::testing::TestWithParam<FramesCase> {};

TEST_P(FleetFrames, WriteTheBlocksThatStandInAnyPieces) {
    const FramesCase& c = GetParam();
    for (const std::size_t piece : kPieces) {
        std::string written;
        OutputBuffer out(written);
        FrameReader frames(kFiveInTwos, out);
        feed(frames, c.input, piece);
        out.flush();
        EXPECT_EQ(written, c.output) << "pieces of " << piece;
        for (std::size_t i = 0; i < c.statuses.size(); ++i) {
            const auto block = static_cast<std::uint64_t>(i + 1);
            EXPECT_EQ(frames.stood(block), c.statuses[i] >= 0) << "block " << block << ", pieces of " << piece;
            if (frames.stood(block)) {
                EXPECT_EQ(frames.status(block), c.statuses[i]) << "block " << block;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FleetFrames,
    ::testing::Values(
        FramesCase{"WholeBlocks", framed(1, {1, 2}, 0) + framed(2, {3, 4}, 0) + framed(3, {5}, 0),
                   docs({1, 2, 3, 4, 5}), {0, 0, 0}},
        // Each block is written as its frame closes, whatever the order.
        FramesCase{"OutOfOrder", framed(3, {5}, 0) + framed(1, {1, 2}, 0) + framed(2, {3, 4}, 0),
                   docs({5, 1, 2, 3, 4}), {0, 0, 0}},
        FramesCase{"NoOutput", "", "", {-1, -1, -1}},
        // A try cut off inside a document: the next frame comes on the same line.
        FramesCase{"TruncatedBlock",
                   begin_block(1) + doc(1) + "{\"file\":\"im" + framed(2, {3, 4}, 0) + framed(3, {5}, 0),
                   docs({3, 4, 5}), {-1, 0, 0}},
        // Cut after the first byte of a line, the frame that follows still counts.
        FramesCase{"TruncatedAfterOneByte", begin_block(1) + doc(1) + "{" + framed(2, {3, 4}, 0), docs({3, 4}),
                   {-1, 0, -1}},
        // velkan-json that could not write all its output ends with status 2:
        // a line cut off by the closing frame leaves the block not whole.
        FramesCase{"TruncatedBeforeItsClosingFrame", begin_block(1) + doc(1) + "{\"fi" + end_block(1, 2), "",
                   {-1, -1, -1}},
        FramesCase{"TruncatedAtTheEnd", framed(1, {1, 2}, 0) + begin_block(2) + doc(3) + "{\"fi",
                   docs({1, 2}), {0, -1, -1}},
        FramesCase{"NoClosingFrame", framed(1, {1, 2}, 0) + begin_block(2) + doc(3) + doc(4),
                   docs({1, 2}), {0, -1, -1}},
        FramesCase{"ClosingFrameWithoutItsNewline", framed(1, {1, 2}, 0) + begin_block(3) + doc(5) + "\x1e" "E 3 0",
                   docs({1, 2}), {0, -1, -1}},
        FramesCase{"FewerDocumentsThanPaths", framed(1, {1}, 0) + framed(2, {3, 4}, 0), docs({3, 4}),
                   {-1, 0, -1}},
        FramesCase{"MoreDocumentsThanPaths", framed(1, {1, 2, 2}, 0) + framed(3, {5, 5}, 0), "", {-1, -1, -1}},
        // Status 2: velkan-json named the images it could not read.
        FramesCase{"UnreadImages", framed(1, {2}, 2) + framed(2, {}, 2) + framed(3, {5}, 2), docs({2, 5}),
                   {2, 2, 2}},
        FramesCase{"UnreadImagesButTooManyDocuments", framed(1, {1, 2, 3}, 2), "", {-1, -1, -1}},
        FramesCase{"FailedBlock", framed(1, {1, 2}, 1) + framed(2, {3, 4}, 255) + framed(3, {5}, 3), "",
                   {-1, -1, -1}},
        FramesCase{"NumbersWithLeadingZeros", begin_block(3) + doc(5) + "\x1e" "E 03 00\n", docs({5}), {-1, -1, 0}},
        // A block tried again after a try that failed: the try that stood.
        FramesCase{"RetriedBlock", framed(1, {1}, 1) + framed(1, {1}, 0) + framed(1, {1, 2}, 0), docs({1, 2}),
                   {0, -1, -1}},
        // A block stands once: a later try is dropped.
        FramesCase{"BlockThatStoodTwice", framed(1, {1, 2}, 0) + framed(1, {2, 1}, 0) + framed(1, {2}, 2),
                   docs({1, 2}), {0, -1, -1}},
        FramesCase{"ClosingFrameOfAnotherBlock", begin_block(1) + docs({1, 2}) + end_block(2, 0), "", {-1, -1, -1}},
        FramesCase{"ClosingFrameAlone", docs({1, 2}) + end_block(1, 0) + end_block(3, 0), "", {-1, -1, -1}},
        // What a login's start-up files print lies outside any block.
        FramesCase{"LinesOutsideTheBlocks", "Welcome\n" + framed(3, {5}, 0) + "bye\n", docs({5}), {-1, -1, 0}},
        FramesCase{"BlockBegunAgain", begin_block(1) + doc(1) + framed(1, {1, 2}, 0), docs({1, 2}), {0, -1, -1}},
        FramesCase{"NextBlockBeforeTheEnd", begin_block(1) + doc(1) + doc(2) + framed(3, {5}, 0) + end_block(1, 0),
                   docs({5}), {-1, -1, 0}},
        FramesCase{"NoSuchBlock", framed(4, {6}, 0) + framed(0, {}, 0) + framed(3, {5}, 0), docs({5}),
                   {-1, -1, 0}},
        FramesCase{"HugeBlockNumber",
                   "\x1e" "B 18446744073709551619\n" + doc(5) + "\x1e" "E 18446744073709551619 0\n", "",
                   {-1, -1, -1}},
        // A line that starts with the frame's byte and is no frame is no document.
        FramesCase{"NoFrameInABlock", begin_block(3) + "\x1e" "X\n" + end_block(3, 0), "", {-1, -1, -1}},
        FramesCase{"FrameWithMoreText", begin_block(3) + doc(5) + "\x1e" "E 3 0 x\n", "", {-1, -1, -1}},
        FramesCase{"FrameWithCarriageReturn", "\x1e" "B 3\r\n" + doc(5) + end_block(3, 0), "", {-1, -1, -1}},
        FramesCase{"ClosingFrameWithoutStatus", begin_block(3) + doc(5) + "\x1e" "E 3\n", "", {-1, -1, -1}},
        FramesCase{"FrameWithoutNumber", "\x1e" "B \n" + doc(5) + end_block(3, 0), "", {-1, -1, -1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FleetFrameBlocks, CutTheListAsGnuParallelDoes) {
    const FleetBlocks even{6, 3};
    EXPECT_EQ(even.count(), 2u);
    EXPECT_EQ(even.paths(2), 3u);
    const FleetBlocks odd{7, 3};
    EXPECT_EQ(odd.count(), 3u);
    EXPECT_EQ(odd.first(3), 7u);
    EXPECT_EQ(odd.paths(3), 1u);
    const FleetBlocks one{1, 1000};
    EXPECT_EQ(one.count(), 1u);
    EXPECT_EQ(one.paths(1), 1u);
}

// ---------------------------------------------------------------------------
// The account: five paths in blocks of two, and GNU parallel's job log.

const std::string kColumns = "Seq\tHost\tStarttime\tJobRuntime\tSend\tReceive\tExitval\tSignal\tCommand\n";
std::string log_line(int block, const std::string& host, int exit_value, int signal) {
    return std::to_string(block) + "\t" + host + "\t1766000000.123\t0.250\t0\t4000\t" + std::to_string(exit_value) +
           "\t" + std::to_string(signal) + "\tsh -c 'printf \"\\036B %s\\n\" 1; velkan-json --files-from -'\n";
}

struct AccountCase {
    const char* name;
    std::string output;  // GNU parallel's
    std::string joblog;
    std::string messages;
    int status;
};

void PrintTo(const AccountCase& c, std::ostream* os) { *os << c.name; }

class FleetAccount : public ::testing::TestWithParam<AccountCase> {};

TEST_P(FleetAccount, NamesEveryBlockMissingAndSaysWhatBecameOfTheList) {
    const AccountCase& c = GetParam();
    std::string written;
    OutputBuffer out(written);
    FrameReader frames(kFiveInTwos, out);
    feed(frames, c.output, 0);
    std::string messages;
    EXPECT_EQ(account_for_blocks(frames, last_tries(c.joblog), messages), c.status);
    EXPECT_EQ(messages, c.messages);
}

const std::string kAllThree = framed(1, {1, 2}, 0) + framed(2, {3, 4}, 0) + framed(3, {5}, 0);
const std::string kFirstTwo = framed(1, {1, 2}, 0) + framed(2, {3, 4}, 0);
const std::string kLastMissing =
    "velkan-fleet: block 3 of 3, paths 5 to 5 of the list: no documents (";
const std::string kOneMissing = "velkan-fleet: 1 of 5 documents are missing, in 1 of 3 blocks\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, FleetAccount,
    ::testing::Values(
        AccountCase{"EveryDocument", kAllThree, kColumns + log_line(1, "host1", 0, 0), "", 0},
        AccountCase{"ImagesNotRead", framed(1, {1, 2}, 0) + framed(2, {3}, 2) + framed(3, {5}, 0), "", "", 2},
        AccountCase{"DidNotRun", kFirstTwo, "", kLastMissing + "it did not run)\n" + kOneMissing, 3},
        AccountCase{"NoTryInTheLog", kFirstTwo, kColumns + log_line(1, "host1", 0, 0) + log_line(2, "host2", 0, 0),
                    kLastMissing + "it did not run)\n" + kOneMissing, 3},
        AccountCase{"ExitStatus", kFirstTwo, kColumns + log_line(3, "host2", 255, 0),
                    kLastMissing + "its last try, on host2: exit status 255)\n" + kOneMissing, 3},
        AccountCase{"KilledBySignal", kFirstTwo, kColumns + log_line(3, "host1", -1, 9),
                    kLastMissing + "its last try, on host1: killed by signal 9)\n" + kOneMissing, 3},
        // velkan-json ended well, so what it wrote did not all arrive.
        AccountCase{"CutShortWithStatus0", kFirstTwo, kColumns + log_line(3, "host1", 0, 0),
                    kLastMissing + "its last try, on host1: its output was cut short)\n" + kOneMissing, 3},
        AccountCase{"CutShortWithStatus2", kFirstTwo, kColumns + log_line(3, "4/host1", 2, 0),
                    kLastMissing + "its last try, on 4/host1: its output was cut short)\n" + kOneMissing, 3},
        AccountCase{"StatusOneIsNoCut", kFirstTwo, kColumns + log_line(3, "host1", 1, 0),
                    kLastMissing + "its last try, on host1: exit status 1)\n" + kOneMissing, 3},
        // Each block's last try is the one the log has last.
        AccountCase{"LastTry", kFirstTwo,
                    kColumns + log_line(3, "host1", 255, 0) + log_line(2, "host2", 0, 0) +
                        log_line(3, "host2", 1, 0),
                    kLastMissing + "its last try, on host2: exit status 1)\n" + kOneMissing, 3},
        // The first line names the columns; lines of fewer fields are no try.
        AccountCase{"LinesThatAreNoTry", kFirstTwo, log_line(3, "host1", 255, 0) + "3\thost2\t0\n",
                    kLastMissing + "it did not run)\n" + kOneMissing, 3},
        // A line cut off before its Signal field, as by GNU parallel killed
        // while writing it, tells nothing sure of the try.
        AccountCase{"LogLineCutShort", kFirstTwo, kColumns + "3\thost2\t1766000000.123\t0.250\t0\t0\t25",
                    kLastMissing + "it did not run)\n" + kOneMissing, 3},
        AccountCase{"LogWithoutItsLastNewline", kFirstTwo,
                    kColumns + "3\thost2\t1766000000.123\t0.250\t0\t0\t4\t0",
                    kLastMissing + "its last try, on host2: exit status 4)\n" + kOneMissing, 3},
        AccountCase{"SeveralBlocksMissing", framed(2, {3}, 2),
                    kColumns + log_line(1, "host1", 255, 0) + log_line(3, "host2", 0, 15),
                    "velkan-fleet: block 1 of 3, paths 1 to 2 of the list: no documents (its last try, on host1: "
                    "exit status 255)\n" +
                        kLastMissing + "its last try, on host2: killed by signal 15)\n" +
                        "velkan-fleet: 3 of 5 documents are missing, in 2 of 3 blocks\n",
                    3},
        AccountCase{"NothingWritten", "", "",
                    "velkan-fleet: block 1 of 3, paths 1 to 2 of the list: no documents (it did not run)\n"
                    "velkan-fleet: block 2 of 3, paths 3 to 4 of the list: no documents (it did not run)\n" +
                        kLastMissing + "it did not run)\n" +
                        "velkan-fleet: 5 of 5 documents are missing, in 3 of 3 blocks\n",
                    3}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The messages passed on.

struct PrefixCase {
    const char* name;
    std::string text;
    std::string shown;
};

void PrintTo(const PrefixCase& c, std::ostream* os) { *os << c.name; }

class FleetRelay : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(FleetRelay, StartsEachLineWithTheProgramsName) {
    for (const std::size_t piece : kPieces) {
        std::string shown;
        {
            OutputBuffer out(shown);
            LinePrefix prefix(kFleetPrefix, out);
            feed(prefix, GetParam().text, piece);
        }
        EXPECT_EQ(shown, GetParam().shown) << "pieces of " << piece;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FleetRelay,
    ::testing::Values(
        PrefixCase{"Nothing", "", ""},
        PrefixCase{"OneLine", "velkan-json: a.bin: No such file or directory\n",
                   "velkan-fleet: velkan-json: a.bin: No such file or directory\n"},
        PrefixCase{"Lines", "ssh: connect to host host2 port 22: Connection refused\nparallel: Warning: x\n",
                   "velkan-fleet: ssh: connect to host host2 port 22: Connection refused\n"
                   "velkan-fleet: parallel: Warning: x\n"},
        PrefixCase{"EmptyLine", "a\n\nb\n", "velkan-fleet: a\nvelkan-fleet: \nvelkan-fleet: b\n"},
        PrefixCase{"LastLineWithoutNewline", "a\nb", "velkan-fleet: a\nvelkan-fleet: b\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// velkan-fleet-blocks as velkan-fleet runs it.

const std::string kBlocks = VELKAN_FLEET_BLOCKS;
const std::string kUsageStart = "usage: velkan-fleet-blocks count [-0] LIST COPY\n";

TEST(FleetBlocksProgram, CountsAndCopiesTheList) {
    TempDir dir;
    const std::string list = dir.file("list");
    std::ofstream(list) << "/a.bin\n\nb.bin";
    RunResult r = run({kBlocks, "count", list, dir.file("copy")});
    EXPECT_EQ(r.out, "2 1\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir.file("copy")), "/a.bin\nb.bin\n");
    r = run({kBlocks, "count", "-0", "-", dir.file("copy0")}, {.stdin_text = "/a\n\0/b"s});
    EXPECT_EQ(r.out, "2 0\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir.file("copy0")), "/a\n\0/b\0"s);
}

TEST(FleetBlocksProgram, AListThatCannotBeReadIsNamed) {
    TempDir dir;
    const struct {
        std::string list;
        std::string copy;
        std::string message;
    } cases[] = {
        {dir.file("nolist"), dir.file("copy"), "velkan-fleet: " + dir.file("nolist") + ": No such file or directory\n"},
        {dir.path(), dir.file("copy"), "velkan-fleet: " + dir.path() + ": Is a directory\n"},
        {dir.file("no\nlist"), dir.file("copy"),
         "velkan-fleet: " + dir.file("no\\nlist") + ": No such file or directory\n"},
        {"-", dir.file("none/copy"), "velkan-fleet: " + dir.file("none/copy") + ": No such file or directory\n"},
    };
    for (const auto& c : cases) {
        const RunResult r = run({kBlocks, "count", c.list, c.copy}, {.stdin_text = "/a\n"});
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.status, 2);
    }
}

TEST(FleetBlocksProgram, ACopyThatCannotBeWrittenIsNamed) {
    TempDir dir;
    // Standard input is the list, so the first write of all is the copy's
    // (whichever descriptor it has: the one that runs the test may have
    // handed down others).
    const RunResult r = run({"/usr/bin/env", "LD_PRELOAD=" VELKAN_FAIL_IO, "ASAN_OPTIONS=verify_asan_link_order=0",
                             "FAIL_IO_FD=-1", "FAIL_IO_TIMES=1", "FAIL_IO_ERRNO=EIO", kBlocks, "count", "-",
                             dir.file("copy")},
                            {.stdin_text = "/a\n/b\n"});
    EXPECT_EQ(r.err, "velkan-fleet: " + dir.file("copy") + ": Input/output error\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 2);
}

TEST(FleetBlocksProgram, WritesTheBlocksAndAccountsForTheList) {
    TempDir dir;
    const std::string joblog = dir.file("joblog");
    std::ofstream(joblog) << kColumns + log_line(1, "host1", 0, 0) + log_line(3, "host2", 255, 0);
    const RunResult r = run({kBlocks, "frames", "5", "2", joblog},
                            {.stdin_text = framed(2, {3, 4}, 0) + framed(1, {1, 2}, 0) + begin_block(3)});
    EXPECT_EQ(r.out, docs({3, 4, 1, 2}));
    EXPECT_EQ(r.err, kLastMissing + "its last try, on host2: exit status 255)\n" + kOneMissing);
    EXPECT_EQ(r.status, 3);
    const RunResult whole = run({kBlocks, "frames", "5", "2", dir.file("nolog")}, {.stdin_text = kAllThree});
    EXPECT_EQ(whole.out, docs({1, 2, 3, 4, 5}));
    EXPECT_EQ(whole.err, "");
    EXPECT_EQ(whole.status, 0);
}

TEST(FleetBlocksProgram, StandardOutputThatCannotBeWrittenIsTrouble) {
    TempDir dir;
    // The documents: said instead of the account of the blocks.
    const RunResult r = run({kBlocks, "frames", "5", "2", dir.file("nolog")},
                            {.stdout_path = "/dev/full", .stdin_text = framed(1, {1, 2}, 0)});
    EXPECT_EQ(r.err, "velkan-fleet: standard output: No space left on device\n");
    EXPECT_EQ(r.status, 2);
    // The count, which the script would otherwise take as an empty list.
    const RunResult counted = run({kBlocks, "count", "-", dir.file("copy")},
                                  {.stdout_path = "/dev/full", .stdin_text = "/a\n"});
    EXPECT_EQ(counted.err, "velkan-fleet: standard output: No space left on device\n");
    EXPECT_EQ(counted.status, 2);
}

TEST(FleetBlocksProgram, PassesMessagesOn) {
    const RunResult r = run({kBlocks, "relay"}, {.stdin_text = "velkan-json: a: Is a directory\nparallel: x"});
    EXPECT_EQ(r.out, "velkan-fleet: velkan-json: a: Is a directory\nvelkan-fleet: parallel: x\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST(FleetBlocksProgram, AWrongCommandLineGivesTheUsage) {
    const std::vector<std::vector<std::string>> wrong = {
        {},
        {"counts"},
        {"count", "list"},
        {"count", "-0", "list"},
        {"count", "list", "copy", "more"},
        {"frames", "5", "2"},
        {"frames", "5", "0", "log"},
        {"frames", "x", "2", "log"},
        {"frames", "", "2", "log"},
        {"frames", "5", "2x", "log"},
        {"frames", "1234567890123456789", "2", "log"},
        {"relay", "x"},
    };
    for (std::vector<std::string> argv : wrong) {
        argv.insert(argv.begin(), kBlocks);
        const RunResult r = run(argv, {.stdin_text = ""});
        EXPECT_EQ(r.err.substr(0, kUsageStart.size()), kUsageStart) << argv.size();
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.status, 2);
    }
}

}  // namespace
}  // namespace velkan::test
