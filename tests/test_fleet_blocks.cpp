// velkan-fleet's accounting (cli/fleet_blocks.h): the list counted and
// copied, GNU parallel's framed output read block by block, the blocks that
// did not stand named, the messages passed on; and velkan-fleet-blocks, the
// program that runs it, as a process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <map>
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

const FleetBlocks kFiveInTwos{5, 2};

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

// Each block's paths read back from the copy through its index, in both
// list forms, whatever the list held besides.
TEST(FleetPathFiles, ReadEachBlocksPathsBack) {
    for (const char separator : {'\n', '\0'}) {
        TempDir dir;
        std::string list = "/a\n\nb b\n/c\r\nd\n/e"s;
        if (separator == '\0') list = "/a\0\0b b\0/c\r\0d\0/e"s;
        {
            std::string copied;
            std::string indexed;
            OutputBuffer copy(copied);
            OutputBuffer index(indexed);
            ListCopy counted(separator, copy, &index);
            feed(counted, list, 3);
            copy.flush();
            index.flush();
            std::ofstream(dir.file("list"), std::ios::binary) << copied;
            std::ofstream(dir.file("index"), std::ios::binary) << indexed;
            EXPECT_EQ(indexed.size(), 5u * 8);
        }
        const int list_fd = ::open(dir.file("list").c_str(), O_RDONLY);
        const int index_fd = ::open(dir.file("index").c_str(), O_RDONLY);
        FleetPathFiles files(list_fd, index_fd, separator);
        std::vector<std::string> paths;
        EXPECT_TRUE(files.paths(kFiveInTwos, 1, paths));
        EXPECT_EQ(paths, (std::vector<std::string>{"/a", "b b"}));
        EXPECT_TRUE(files.paths(kFiveInTwos, 2, paths));
        EXPECT_EQ(paths, (std::vector<std::string>{"/c\r", "d"}));
        EXPECT_TRUE(files.paths(kFiveInTwos, 3, paths));
        EXPECT_EQ(paths, (std::vector<std::string>{"/e"}));
        EXPECT_FALSE(files.paths(kFiveInTwos, 4, paths));
        // A list of more paths than the files hold cannot be read back.
        EXPECT_FALSE(files.paths(FleetBlocks{7, 2}, 4, paths));
        EXPECT_TRUE(paths.empty());
        ::close(list_fd);
        ::close(index_fd);
    }
}

// ---------------------------------------------------------------------------
// A try judged on its way back: three paths, each with its document or with
// velkan-json's message that names it.

std::string document_of(const std::string& path) {
    return "{\"format_version\":1,\"file\":\"" + path + "\",\"bytes_read\":3584,\"messages\":[]}";
}
std::string unreadable(const std::string& shown) { return "velkan-json: " + shown + ": No such file or directory"; }

struct TryCase {
    const char* name;
    std::vector<std::string> paths;
    std::vector<std::string> documents;
    std::vector<std::string> messages;
    std::uint64_t status;
    std::string reason;  // empty: it stands
};

void PrintTo(const TryCase& c, std::ostream* os) { *os << c.name; }

class FleetTryAccount : public ::testing::TestWithParam<TryCase> {};

TEST_P(FleetTryAccount, StandsWhenEveryPathEndsWithItsDocumentOrItsMessage) {
    const TryCase& c = GetParam();
    const std::vector<std::string_view> documents(c.documents.begin(), c.documents.end());
    const std::vector<std::string_view> messages(c.messages.begin(), c.messages.end());
    const TryVerdict verdict = account_for_try(c.paths, documents, messages, c.status);
    EXPECT_EQ(verdict.stands, c.reason.empty());
    EXPECT_EQ(verdict.reason, c.reason);
}

const std::vector<std::string> kThree = {"/f/a.bin", "/f/b.bin", "/f/c.bin"};
const std::string kNotAccounted = "its output does not account for its paths: ";

INSTANTIATE_TEST_SUITE_P(
    Cases, FleetTryAccount,
    ::testing::Values(
        TryCase{"EveryDocument", kThree, {document_of("/f/a.bin"), document_of("/f/b.bin"), document_of("/f/c.bin")},
                {}, 0, ""},
        TryCase{"NoPaths", {}, {}, {}, 0, ""},
        // Another version's documents are documents too.
        TryCase{"AnotherFormatVersion", {"/f/a.bin"}, {"{\"format_version\":12,\"file\":\"/f/a.bin\",\"x\":1}"}, {},
                0, ""},
        TryCase{"UnreadImagesNamed", kThree, {document_of("/f/b.bin")},
                {unreadable("/f/a.bin"), "velkan-json: a hint of its own", unreadable("/f/c.bin")}, 2, ""},
        TryCase{"NoneRead", kThree, {}, {unreadable("/f/a.bin"), unreadable("/f/b.bin"), unreadable("/f/c.bin")}, 2,
                ""},
        // Status 2 with every document: velkan-json had trouble of another kind.
        TryCase{"Status2WithEveryDocument", {"/f/a.bin"}, {document_of("/f/a.bin")}, {"velkan-json: x"}, 2, ""},
        // Names as velkan-json shows them, and as JSON strings.
        TryCase{"NamesShownAndEscaped", {"/f/t\tb.bin", "/f/q\"u.bin"}, {document_of("/f/q\\\"u.bin")},
                {unreadable("/f/t\\tb.bin")}, 2, ""},
        TryCase{"StandardInputInTheList", {"-", "/f/a.bin"}, {document_of("/f/a.bin")},
                {"velkan-json: standard input can be only one of the list and the images"}, 2, ""},
        // Short output: paths with neither, though velkan-json says it wrote all it could.
        TryCase{"PathsWithNeither", kThree, {document_of("/f/a.bin")}, {}, 2,
                kNotAccounted + "2 paths of 3 with neither a document nor a message, the first /f/b.bin, and exit "
                                "status 2"},
        TryCase{"OnePathWithNeither", kThree, {document_of("/f/a.bin"), document_of("/f/b.bin")}, {}, 0,
                kNotAccounted + "1 path of 3 with neither a document nor a message, the first /f/c.bin, and exit "
                                "status 0"},
        // A message counts for the path it names, and for no other.
        TryCase{"MessageOfAnotherPath", kThree, {document_of("/f/a.bin"), document_of("/f/c.bin")},
                {unreadable("/f/a.bin")}, 2,
                kNotAccounted + "1 path of 3 with neither a document nor a message, the first /f/b.bin, and exit "
                                "status 2"},
        TryCase{"MessageOfALongerName", {"/f/a"}, {}, {unreadable("/f/a.bin")}, 2,
                kNotAccounted + "1 path of 1 with neither a document nor a message, the first /f/a, and exit "
                                "status 2"},
        TryCase{"Status0WithAnImageNotRead", kThree, {document_of("/f/a.bin"), document_of("/f/c.bin")},
                {unreadable("/f/b.bin")}, 0, kNotAccounted + "exit status 0, yet 1 path named as not read"},
        // Wrong output: documents over two lines, out of order, twice, of another path.
        TryCase{"IndentedDocuments", kThree, {"{", "\"format_version\":1,"}, {}, 0,
                kNotAccounted + "its line 1 is the document neither of /f/a.bin (path 1 of the block) nor of a "
                                "later path"},
        TryCase{"OutOfOrder", kThree, {document_of("/f/b.bin"), document_of("/f/a.bin")}, {}, 0,
                kNotAccounted + "its line 2 is the document neither of /f/c.bin (path 3 of the block) nor of a "
                                "later path"},
        TryCase{"TwiceTheLast", kThree,
                {document_of("/f/a.bin"), document_of("/f/b.bin"), document_of("/f/c.bin"), document_of("/f/c.bin")},
                {}, 0, kNotAccounted + "its line 4 is one more than its paths"},
        TryCase{"AnotherPathsDocument", {"/f/a.bin"}, {document_of("/f/a.bin.x")}, {}, 0,
                kNotAccounted + "its line 1 is the document neither of /f/a.bin (path 1 of the block) nor of a "
                                "later path"},
        TryCase{"FileNotAfterTheVersion", {"/f/a.bin"}, {"{\"file\":\"/f/a.bin\",\"format_version\":1}"}, {}, 0,
                kNotAccounted + "its line 1 is the document neither of /f/a.bin (path 1 of the block) nor of a "
                                "later path"},
        TryCase{"AnotherStatus", kThree, {}, {}, 127, "exit status 127"}),
    [](const auto& info) { return std::string(info.param.name); });

// A try as the job writes it, in any pieces: whole only from its opening
// frame to its closing one, with nothing cut off and nothing after.
TEST(FleetTryFrames, AreWholeOnlyFromOpeningToClosingFrame) {
    const std::string doc1 = document_of("/a") + "\n";
    const std::string doc2 = document_of("/b") + "\n";
    const struct {
        const char* name;
        std::string text;
        bool whole;
        std::uint64_t block;
        std::uint64_t status;
        std::string documents;
        std::vector<std::string> messages;
    } cases[] = {
        {"Whole", begin_block(3) + doc1 + doc2 + end_block(3, 0), true, 3, 0, doc1 + doc2, {}},
        {"WithMessages", "motd\n" + begin_block(2) + doc1 + "\x1e" "M velkan-json: /b: Is a directory\n" +
             "\x1e" "M velkan-json: x\n" + end_block(2, 2),
         true, 2, 2, doc1, {"velkan-json: /b: Is a directory", "velkan-json: x"}},
        {"Empty", begin_block(1) + end_block(1, 2), true, 1, 2, "", {}},
        {"NoClosingFrame", begin_block(1) + doc1, false, 1, 0, doc1, {}},
        {"CutOffLine", begin_block(1) + doc1 + "{\"form" + end_block(1, 0), false, 1, 0, doc1, {}},
        {"LastLineWithoutNewline", begin_block(1) + doc1 + end_block(1, 0) + "x", false, 1, 0, doc1, {}},
        {"TextAfterTheEnd", begin_block(1) + doc1 + end_block(1, 0) + doc2, false, 1, 0, doc1, {}},
        {"ClosingFrameOfAnotherBlock", begin_block(1) + doc1 + end_block(2, 0), false, 1, 0, doc1, {}},
        {"NoFrameAtAll", doc1 + doc2, false, 0, 0, "", {}},
        {"AnotherFrame", begin_block(1) + "\x1e" "X\n" + end_block(1, 0), false, 1, 0, "", {}},
    };
    for (const auto& c : cases) {
        for (const std::size_t piece : kPieces) {
            TryFrames frames;
            feed(frames, c.text, piece);
            EXPECT_EQ(frames.whole(), c.whole) << c.name << ", pieces of " << piece;
            EXPECT_EQ(frames.block(), c.block) << c.name;
            if (!c.whole) continue;
            EXPECT_EQ(frames.status(), c.status) << c.name;
            EXPECT_EQ(frames.documents(), c.documents) << c.name;
            std::string lines;
            for (const std::string_view line : frames.document_lines()) lines += line;
            EXPECT_EQ(lines, c.documents) << c.name;
            EXPECT_EQ(std::vector<std::string>(frames.messages().begin(), frames.messages().end()), c.messages)
                << c.name;
        }
    }
}

// An entry longer than PATH_MAX names no file: it is left out of the copy
// and the count (velkan-json would name no document for it), however the
// list comes in pieces; one of PATH_MAX bytes is kept whole.
TEST(FleetList, AnEntryLongerThanPathMaxIsLeftOut) {
    const std::string longest(kLongestListedPath, 'x');
    for (const char separator : {'\n', '\0'}) {
        const std::string end(1, separator);
        const std::string text = "/a" + end + "/" + longest + end + longest + end + "/b";
        for (const std::size_t piece : kPieces) {
            std::string copied;
            OutputBuffer copy(copied);
            ListCopy list(separator, copy);
            feed(list, text, piece);
            copy.flush();
            EXPECT_EQ(copied, "/a" + end + longest + end + "/b" + end) << "pieces of " << piece;
            EXPECT_EQ(list.paths(), 3u) << "pieces of " << piece;
            EXPECT_EQ(list.left_out(), 1u) << "pieces of " << piece;
            EXPECT_TRUE(list.relative()) << "pieces of " << piece;
            EXPECT_FALSE(list.given_up());
        }
    }
}

// An entry that does not end within 1 GiB ends the reading: a list without
// separators (/dev/zero) would otherwise be read for ever.
TEST(FleetList, AnEntryWithoutAnEndIsGivenUp) {
    std::string copied;
    OutputBuffer copy(copied);
    ListCopy list('\n', copy);
    list.read("/a\n");
    const std::string piece(std::size_t{1} << 20, '/');
    for (std::uint64_t read = 0; read <= kLongestSkippedEntry && !list.given_up(); read += piece.size())
        list.read(piece);
    EXPECT_TRUE(list.given_up());
    list.read("\n/b\n");
    list.end();
    copy.flush();
    EXPECT_EQ(copied, "/a\n");
    EXPECT_EQ(list.paths(), 1u);
}

// ---------------------------------------------------------------------------
// The frames: five paths in blocks of two (paths 1-2, 3-4 and 5).

struct FramesCase {
    const char* name;
    std::string input;   // GNU parallel's output
    std::string output;  // the documents written
    std::vector<int> statuses;  // each block's, from block 1: -1 when it did not stand
};

void PrintTo(const FramesCase& c, std::ostream* os) { *os << c.name; }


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
        // The blocks are written in list order, whatever order they end in.
        FramesCase{"OutOfOrder", framed(3, {5}, 0) + framed(1, {1, 2}, 0) + framed(2, {3, 4}, 0),
                   docs({1, 2, 3, 4, 5}), {0, 0, 0}},
        // A block that waits for one that never stands is written at the end.
        FramesCase{"AfterAGap", framed(3, {5}, 0) + framed(1, {1, 2}, 0), docs({1, 2, 5}), {0, -1, 0}},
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
    FleetEnd end;
    end.tries = last_tries(c.joblog);
    EXPECT_EQ(account_for_blocks(frames, end, messages), c.status);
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

// Each block's paths, from memory.
class PathsInMemory : public FleetPaths {
public:
    explicit PathsInMemory(std::vector<std::string> all) : all_(std::move(all)) {}
    bool paths(const FleetBlocks& blocks, std::uint64_t block, std::vector<std::string>& paths) override {
        paths.assign(all_.begin() + static_cast<long>(blocks.first(block) - 1),
                     all_.begin() + static_cast<long>(blocks.first(block) - 1 + blocks.paths(block)));
        return true;
    }

private:
    std::vector<std::string> all_;
};

std::string runtime_line(int block, const std::string& host, const std::string& runtime, int exit_value,
                         int signal) {
    return std::to_string(block) + "\t" + host + "\t1766000000.123\t" + runtime + "\t0\t0\t" +
           std::to_string(exit_value) + "\t" + std::to_string(signal) + "\tsh -c x\n";
}

// What the run's end tells besides the job log: why a try was refused, the
// time limit, a signal that stopped the run, and each missing path by name.
TEST(FleetAccountEnd, NamesTheTrueReasonAndEveryMissingPath) {
    const struct {
        const char* name;
        std::string joblog;
        std::map<std::uint64_t, std::string> refused;
        std::uint64_t timeout;
        std::string stopped;
        std::string reason;  // of block 3
    } cases[] = {
        {"Refused", runtime_line(3, "/tmp/velkan-fleet.x/ssh -o ServerAliveInterval=3 host2", "0.2", kTryRefused, 0),
         {{3, "its output does not account for its paths: why"}}, 0, "",
         "its last try, on host2: its output does not account for its paths: why"},
        {"RefusedWithoutItsReason", runtime_line(3, "host2", "0.2", kTryRefused, 0), {}, 0, "",
         "its last try, on host2: exit status 125"},
        {"CutShort", runtime_line(3, "host2", "0.2", kTryCutShort, 0), {}, 0, "",
         "its last try, on host2: its output was cut short"},
        {"OutOfTime", runtime_line(3, "host1", "   30.012", -1, 15), {}, 30, "",
         "its last try, on host1: it ran out of its time limit of 30 s"},
        {"KilledBeforeItsTime", runtime_line(3, "host1", "   29.9", -1, 15), {}, 30, "",
         "its last try, on host1: killed by signal 15"},
        {"Stopped", runtime_line(3, "host1", "1.5", -1, 15), {}, 30, "SIGTERM",
         "its last try, on host1: stopped with the run"},
        {"NotEndedWhenStopped", "", {}, 30, "SIGINT", "it had not ended when the run was stopped"},
    };
    for (const auto& c : cases) {
        std::string written;
        OutputBuffer out(written);
        FrameReader frames(kFiveInTwos, out);
        feed(frames, kFirstTwo, 0);
        PathsInMemory paths({"/a", "/b", "/c", "/d", "/e\tf"});
        FleetEnd end;
        end.tries = last_tries(kColumns + c.joblog);
        end.refused = c.refused;
        end.timeout = c.timeout;
        end.stopped = c.stopped;
        end.paths = &paths;
        std::string messages;
        EXPECT_EQ(account_for_blocks(frames, end, messages), kFleetDocumentsMissing) << c.name;
        const std::string stop = c.stopped.empty()
                                     ? ""
                                     : "velkan-fleet: stopped by " + c.stopped + ": what had been written stays\n";
        EXPECT_EQ(messages, stop + kLastMissing + c.reason + ")\nvelkan-fleet: /e\\tf: missing\n" + kOneMissing)
            << c.name;
    }
}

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
            FleetMessages prefix(out);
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
const std::string kUsageStart = "usage: velkan-fleet-blocks count [-0] LIST WORK\n";

TEST(FleetBlocksProgram, CountsAndCopiesTheList) {
    TempDir dir;
    const std::string list = dir.file("list.in");
    std::ofstream(list) << "/a.bin\n\nb.bin";
    RunResult r = run({kBlocks, "count", list, dir.path()});
    EXPECT_EQ(r.out, "2 1\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir.file("list")), "/a.bin\nb.bin\n");
    EXPECT_EQ(read_file(dir.file("index")), std::string("\0\0\0\0\0\0\0\0\7\0\0\0\0\0\0\0", 16));
    r = run({kBlocks, "count", "-0", "-", dir.path()}, {.stdin_text = "/a\n\0/b"s});
    EXPECT_EQ(r.out, "2 0\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir.file("list")), "/a\n\0/b\0"s);
}

// Entries too long to be paths are told as velkan-json tells them, and
// their number follows the count, for velkan-fleet's status; a list that
// never ends is trouble.
TEST(FleetBlocksProgram, TellsAndCountsTheEntriesTooLongToBePaths) {
    TempDir dir;
    const std::string list = dir.file("list.in");
    std::ofstream(list) << "/a.bin\n" << std::string(5000, 'x') << "\n/b.bin\n";
    RunResult r = run({kBlocks, "count", list, dir.path()});
    EXPECT_EQ(r.out, "2 0 1\n");
    EXPECT_EQ(r.err, "velkan-fleet: " + list + ": line 2: a path longer than PATH_MAX (4096 bytes): " +
                         std::string(64, 'x') + "...; the line is left out\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir.file("list")), "/a.bin\n/b.bin\n");

    r = run({kBlocks, "count", "/dev/zero", dir.path()});
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("velkan-fleet: /dev/zero: line 1: no end in its first 1073741824 bytes; the rest of "
                         "the list is not read\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.status, 2);
}

TEST(FleetBlocksProgram, AListThatCannotBeReadIsNamed) {
    TempDir dir;
    const struct {
        std::string list;
        std::string work;
        std::string message;
    } cases[] = {
        {dir.file("nolist"), dir.path(), "velkan-fleet: " + dir.file("nolist") + ": No such file or directory\n"},
        {dir.path(), dir.path(), "velkan-fleet: " + dir.path() + ": Is a directory\n"},
        {dir.file("no\nlist"), dir.path(), "velkan-fleet: " + dir.file("no\\nlist") + ": No such file or directory\n"},
        {"-", dir.file("none"), "velkan-fleet: " + dir.file("none/list") + ": No such file or directory\n"},
    };
    for (const auto& c : cases) {
        const RunResult r = run({kBlocks, "count", c.list, c.work}, {.stdin_text = "/a\n"});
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
                             dir.path()},
                            {.stdin_text = "/a\n/b\n"});
    EXPECT_EQ(r.err, "velkan-fleet: " + dir.file("list") + ": Input/output error\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 2);
}

// A scratch directory as velkan-fleet leaves it for the frames and the
// tries: the list of five paths /1 to /5 counted, and the job log.
std::string work_with_list(TempDir& dir, const std::string& joblog) {
    std::ofstream(dir.file("list.in")) << "/1\n/2\n/3\n/4\n/5\n";
    EXPECT_EQ(run({kBlocks, "count", dir.file("list.in"), dir.path()}).status, 0);
    std::ofstream(dir.file("joblog")) << joblog;
    return dir.path();
}

TEST(FleetBlocksProgram, WritesTheBlocksAndAccountsForTheList) {
    TempDir dir;
    const std::string work =
        work_with_list(dir, kColumns + log_line(1, "host1", 0, 0) + log_line(3, "host2", 255, 0));
    const RunResult r = run({kBlocks, "frames", "5", "2", "0", work},
                            {.stdin_text = framed(2, {3, 4}, 0) + framed(1, {1, 2}, 0) + begin_block(3)});
    EXPECT_EQ(r.out, docs({1, 2, 3, 4}));
    EXPECT_EQ(r.err, kLastMissing + "its last try, on host2: exit status 255)\nvelkan-fleet: /5: missing\n" +
                         kOneMissing);
    EXPECT_EQ(r.status, 3);
    TempDir other;
    const std::string whole_work = work_with_list(other, "");
    const RunResult whole = run({kBlocks, "frames", "5", "2", "30", whole_work}, {.stdin_text = kAllThree});
    EXPECT_EQ(whole.out, docs({1, 2, 3, 4, 5}));
    EXPECT_EQ(whole.err, "");
    EXPECT_EQ(whole.status, 0);
    // Stopped: said first; the reason of a refused try is its own.
    std::ofstream(dir.file("stopped")) << "SIGHUP\n";
    std::ofstream(dir.file("joblog")) << kColumns + log_line(3, "host2", kTryRefused, 0);
    std::ofstream(dir.file("refused.3")) << "its output does not account for its paths: so";
    const RunResult stopped = run({kBlocks, "frames", "5", "2", "30", work}, {.stdin_text = kFirstTwo});
    EXPECT_EQ(stopped.out, docs({1, 2, 3, 4}));
    EXPECT_EQ(stopped.err, "velkan-fleet: stopped by SIGHUP: what had been written stays\n" + kLastMissing +
                               "its last try, on host2: its output does not account for its paths: so)\n"
                               "velkan-fleet: /5: missing\n" +
                               kOneMissing);
    EXPECT_EQ(stopped.status, 3);
}

// One try of block 2 (paths /3 and /4) on its way back from the host.
TEST(FleetBlocksProgram, PassesOnATryOnlyWhenItAccountsForItsPaths) {
    TempDir dir;
    const std::string work = work_with_list(dir, "");
    const std::string doc3 = document_of("/3") + "\n";
    const std::string doc4 = document_of("/4") + "\n";
    const struct {
        const char* name;
        std::string text;
        std::string out;
        std::string err;
        int status;
        std::string refused;
    } cases[] = {
        {"Stands", begin_block(2) + doc3 + doc4 + end_block(2, 0), begin_block(2) + doc3 + doc4 + end_block(2, 0),
         "", 0, ""},
        {"StandsWithItsMessages", "motd\n" + begin_block(2) + doc4 + "\x1e" "M " + unreadable("/3") + "\n" +
             end_block(2, 2),
         begin_block(2) + doc4 + end_block(2, 2), unreadable("/3") + "\n", 2, ""},
        {"Short", begin_block(2) + doc3 + end_block(2, 2), "", "", kTryRefused,
         "its output does not account for its paths: 1 path of 2 with neither a document nor a message, the "
         "first /4, and exit status 2"},
        {"Wrong", begin_block(2) + doc4 + doc3 + end_block(2, 0), "", "", kTryRefused,
         "its output does not account for its paths: its line 2 is one more than its paths"},
        {"NotWhole", begin_block(2) + doc3, "", "", kTryCutShort, ""},
        {"NoSuchBlock", begin_block(4) + end_block(4, 0), "", "", kTryCutShort, ""},
        {"VelkanJsonNotFound", begin_block(2) + "\x1e" "M sh: velkan-json: not found\n" + end_block(2, 127), "", "",
         127, "exit status 127"},
    };
    for (const auto& c : cases) {
        ::unlink(dir.file("refused.2").c_str());
        const RunResult r = run({kBlocks, "try", "5", "2", work}, {.stdin_text = c.text});
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(c.refused.empty() ? "" : read_file(dir.file("refused.2")), c.refused) << c.name;
    }
}

TEST(FleetBlocksProgram, StandardOutputThatCannotBeWrittenIsTrouble) {
    TempDir dir;
    const std::string work = work_with_list(dir, "");
    // The documents: said instead of the account of the blocks.
    const RunResult r = run({kBlocks, "frames", "5", "2", "0", work},
                            {.stdout_path = "/dev/full", .stdin_text = framed(1, {1, 2}, 0)});
    EXPECT_EQ(r.err, "velkan-fleet: standard output: No space left on device\n");
    EXPECT_EQ(r.status, 2);
    // The count, which the script would otherwise take as an empty list.
    const RunResult counted = run({kBlocks, "count", "-", dir.path()}, {.stdout_path = "/dev/full", .stdin_text = "/a\n"});
    EXPECT_EQ(counted.err, "velkan-fleet: standard output: No space left on device\n");
    EXPECT_EQ(counted.status, 2);
}

// A full disk under a file of documents: the file is cut back to the last
// whole one that reached it; after a pipe, the message says the last line is
// cut off.
TEST(FleetBlocksProgram, AFileOfDocumentsEndsWithAWholeOne) {
    TempDir dir;
    const std::string work = work_with_list(dir, "");
    const std::string preload[] = {"/usr/bin/env", "LD_PRELOAD=" VELKAN_FAIL_IO,
                                   "ASAN_OPTIONS=verify_asan_link_order=0", "FAIL_IO_AFTER=1", "FAIL_IO_SHORT=3",
                                   "FAIL_IO_TIMES=1", "FAIL_IO_ERRNO=ENOSPC"};
    std::vector<std::string> argv(std::begin(preload), std::end(preload));
    argv.push_back(kBlocks);
    for (const char* arg : {"frames", "5", "2", "0"}) argv.push_back(arg);
    argv.push_back(work);
    // Block 1 goes out whole, block 2 all but its last 3 bytes, then the disk is full.
    const std::string input = framed(1, {1, 2}, 0) + framed(2, {3, 4}, 0) + framed(3, {5}, 0);
    const RunResult r = run(argv, {.stdout_path = dir.file("out"), .stdin_text = input});
    EXPECT_EQ(r.err, "velkan-fleet: standard output: No space left on device; the file ends with its last whole "
                     "line\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(read_file(dir.file("out")), docs({1, 2, 3}));
    const RunResult piped = run(argv, {.stdin_text = input});
    EXPECT_EQ(piped.err, "velkan-fleet: standard output: No space left on device: its last line is incomplete\n");
    EXPECT_EQ(piped.out, docs({1, 2, 3}) + doc(4).substr(0, doc(4).size() - 3));
    EXPECT_EQ(piped.status, 2);
}

TEST(FleetMessagesPassedOn, AreWholeLinesAndATimedOutTryIsOne) {
    const std::string timed_out = "parallel: Warning: This job was killed because it timed out:\n";
    const std::string job = "parallel: Warning: sh -c 'printf \"\\036B %s\\n\" 2; velkan-json --files-from -'\n";
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"", ""},
        {"a\n\nb", "velkan-fleet: a\nvelkan-fleet: \nvelkan-fleet: b\n"},
        {timed_out + job + "ssh: x\n", std::string(kTimedOutTry) + "velkan-fleet: ssh: x\n"},
        {timed_out + job + timed_out + job, std::string(kTimedOutTry) + std::string(kTimedOutTry)},
        // Only the line after it is the job.
        {"parallel: Warning: other\n" + timed_out + "ssh: y\n" + job,
         "velkan-fleet: parallel: Warning: other\n" + std::string(kTimedOutTry) + "velkan-fleet: ssh: y\n" +
             "velkan-fleet: " + job},
    };
    for (const auto& c : cases) {
        for (const std::size_t piece : kPieces) {
            std::string shown;
            {
                OutputBuffer out(shown);
                FleetMessages messages(out);
                feed(messages, c.text, piece);
            }
            EXPECT_EQ(shown, c.shown) << c.text << ", pieces of " << piece;
        }
    }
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
        {"count", "list", "work", "more"},
        {"frames", "5", "2", "0"},
        {"frames", "5", "0", "0", "work"},
        {"frames", "x", "2", "0", "work"},
        {"frames", "", "2", "0", "work"},
        {"frames", "5", "2x", "0", "work"},
        {"frames", "5", "2", "-1", "work"},
        {"frames", "1234567890123456789", "2", "0", "work"},
        {"try", "5", "2"},
        {"try", "-0", "5", "0", "work"},
        {"try", "5", "2", "work", "more"},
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


// ---------------------------------------------------------------------------
// The hosts' own images: each host's try, its documents with the host named,
// and the account over all hosts.

TEST(FleetHostMember, GoesAfterTheFormatVersionOfEveryDocument) {
    const std::string h1 = host_member("h1");
    EXPECT_EQ(h1, "\"host\":\"h1\",");
    const struct {
        std::string line;
        std::string member;
        std::string out;  // empty: refused
    } cases[] = {
        {document_of("/srv/a.bin") + "\n", h1,
         "{\"format_version\":1,\"host\":\"h1\",\"file\":\"/srv/a.bin\",\"bytes_read\":3584,\"messages\":[]}\n"},
        {"{\"format_version\":1,\"file\":\"a\",\"outcome\":\"written\"}", h1,
         "{\"format_version\":1,\"host\":\"h1\",\"file\":\"a\",\"outcome\":\"written\"}"},
        {"{\"format_version\":12,\"x\":1}", h1, "{\"format_version\":12,\"host\":\"h1\",\"x\":1}"},
        // The name as a JSON string, whatever it holds.
        {"{\"format_version\":1,\"file\":\"a\"}", host_member("u@h\"\\\x01\xc3\xa9"),
         "{\"format_version\":1,\"host\":\"u@h\\\"\\\\\\u0001\xc3\xa9\",\"file\":\"a\"}"},
        {"{\"file\":\"a\"}", h1, ""},
        {"{\"format_version\":1}", h1, ""},
        {"{\"format_version\":,\"file\":\"a\"}", h1, ""},
        {"{\"format_version\":1,file}", h1, ""},
        {"motd", h1, ""},
        {"", h1, ""},
    };
    for (const auto& c : cases) {
        std::string out = "before";
        EXPECT_EQ(append_with_host(out, c.line, c.member), !c.out.empty()) << c.line;
        EXPECT_EQ(out, "before" + c.out) << c.line;
    }
}

std::string message_frame(const std::string& text) { return "\x1e" "M " + text + "\n"; }
std::string journal(const std::string& path, const std::string& outcome) {
    return "{\"format_version\":1,\"file\":\"" + path + "\",\"outcome\":\"" + outcome +
           "\",\"changes\":[],\"left_out\":[],\"findings\":[],\"messages\":[]}\n";
}
std::string with_host(const std::string& line, const std::string& host) {
    std::string out;
    EXPECT_TRUE(append_with_host(out, line, host_member(host)));
    return out;
}

struct RemoteTryCase {
    const char* name;
    RemoteTool tool;
    std::string list;
    std::string text;  // as the job writes it
    RemoteTry::End outcome;
    RemoteCounts counts;
    std::string reason;
    std::string messages;
    std::string out;
};

void PrintTo(const RemoteTryCase& c, std::ostream* os) { *os << c.name; }

class FleetRemoteTry : public ::testing::TestWithParam<RemoteTryCase> {};

TEST_P(FleetRemoteTry, IsJudgedAndWrittenWithTheHostInAnyPieces) {
    const RemoteTryCase& c = GetParam();
    for (const std::size_t piece : kPieces) {
        std::string written;
        {
            OutputBuffer out(written);
            RemoteTry answer(c.tool, "h1", c.list, &out);
            feed(answer, c.text, piece);
            out.flush();
            EXPECT_EQ(answer.outcome(), c.outcome) << "pieces of " << piece;
            const RemoteCounts& n = answer.counts();
            EXPECT_EQ(std::vector<std::uint64_t>({n.documents, n.unreadable, n.written, n.unchanged, n.refused,
                                                  n.failed, n.would_change}),
                      std::vector<std::uint64_t>({c.counts.documents, c.counts.unreadable, c.counts.written,
                                                  c.counts.unchanged, c.counts.refused, c.counts.failed,
                                                  c.counts.would_change}))
                << "pieces of " << piece;
            EXPECT_EQ(answer.reason(), c.reason) << "pieces of " << piece;
            EXPECT_EQ(answer.messages(), c.messages) << "pieces of " << piece;
        }
        if (c.outcome == RemoteTry::End::Answered) {
            EXPECT_EQ(written, c.out) << "pieces of " << piece;
        }
    }
}

const std::string kDocA = document_of("/srv/a.bin") + "\n";
const std::string kDocB = document_of("/srv/b.bin") + "\n";
const std::string kGoneB = unreadable("/srv/b.bin");
const std::string kSetCount = "velkan-set: 3 images: 1 written, 0 unchanged, 1 refused, 1 failed";

INSTANTIATE_TEST_SUITE_P(
    Cases, FleetRemoteTry,
    ::testing::Values(
        RemoteTryCase{"EveryDocument", RemoteTool::Json, "/srv/list",
                      "motd\n" + begin_block(1) + kDocA + kDocB + end_block(1, 0), RemoteTry::End::Answered,
                      {.documents = 2}, "", "", with_host(kDocA, "h1") + with_host(kDocB, "h1")},
        RemoteTryCase{"AnImageNotRead", RemoteTool::Json, "/srv/list",
                      begin_block(1) + kDocA + message_frame(kGoneB) + end_block(1, 2), RemoteTry::End::Answered,
                      {.documents = 1, .unreadable = 1}, "", "velkan-fleet: h1: " + kGoneB + "\n",
                      with_host(kDocA, "h1")},
        // A line of the list left out names no image: counted as one not read.
        RemoteTryCase{"ALineOfTheListLeftOut", RemoteTool::Json, "/srv/list",
                      begin_block(1) + kDocA + message_frame("velkan-json: /srv/list: line 2: too long") +
                          end_block(1, 2),
                      RemoteTry::End::Answered, {.documents = 1, .unreadable = 1}, "",
                      "velkan-fleet: h1: velkan-json: /srv/list: line 2: too long\n", with_host(kDocA, "h1")},
        RemoteTryCase{"TheListCannotBeRead", RemoteTool::Json, "/srv/list",
                      begin_block(1) + message_frame(unreadable("/srv/list")) + end_block(1, 2),
                      RemoteTry::End::Failed, {}, unreadable("/srv/list"),
                      "velkan-fleet: h1: " + unreadable("/srv/list") + "\n", ""},
        // The paths of a pattern come on standard input: no list to fail.
        RemoteTryCase{"APatternsPaths", RemoteTool::Json, "",
                      begin_block(1) + message_frame(unreadable("/srv/list")) + end_block(1, 2),
                      RemoteTry::End::Answered, {.unreadable = 1}, "",
                      "velkan-fleet: h1: " + unreadable("/srv/list") + "\n", ""},
        RemoteTryCase{"NoProgram", RemoteTool::Json, "/srv/list",
                      begin_block(1) + message_frame("sh: 1: velkan-json: not found") + end_block(1, 127),
                      RemoteTry::End::Failed, {}, "velkan-json ended with exit status 127: sh: 1: velkan-json: not found",
                      "velkan-fleet: h1: sh: 1: velkan-json: not found\n", ""},
        RemoteTryCase{"NotItsOutput", RemoteTool::Json, "/srv/list",
                      begin_block(1) + kDocA + "{\n" + kDocB + end_block(1, 0), RemoteTry::End::Failed,
                      {.documents = 2}, "its output is not velkan-json's: line 2 is no document", "", ""},
        RemoteTryCase{"NoClosingFrame", RemoteTool::Json, "/srv/list", begin_block(1) + kDocA,
                      RemoteTry::End::CutShort, {.documents = 1}, "", "", ""},
        RemoteTryCase{"NoOpeningFrame", RemoteTool::Json, "/srv/list", kDocA + end_block(1, 0),
                      RemoteTry::End::CutShort, {}, "", "", ""},
        RemoteTryCase{"ALineCutOffByAFrame", RemoteTool::Json, "/srv/list",
                      begin_block(1) + "{\"format_version\":1,\"fi" + end_block(1, 0), RemoteTry::End::CutShort,
                      {}, "", "", ""},
        RemoteTryCase{"ALineAfterTheEnd", RemoteTool::Json, "/srv/list",
                      begin_block(1) + kDocA + end_block(1, 0) + kDocB, RemoteTry::End::CutShort,
                      {.documents = 1}, "", "", ""},
        RemoteTryCase{"TheEndWithoutItsNewline", RemoteTool::Json, "/srv/list",
                      begin_block(1) + kDocA + "\x1e" "E 1 0", RemoteTry::End::CutShort, {.documents = 1}, "", "",
                      ""},
        RemoteTryCase{"AnotherBlocksFrames", RemoteTool::Json, "/srv/list",
                      begin_block(2) + kDocA + end_block(2, 0), RemoteTry::End::CutShort, {}, "", "", ""},
        // velkan-set's journal by outcome; its closing count is left to the
        // account over all hosts.
        RemoteTryCase{"AJournal", RemoteTool::Set, "/srv/list",
                      begin_block(1) + journal("/srv/a.bin", "written") + journal("/srv/b.bin", "refused") +
                          journal("/srv/\\\"outcome\\\":\\\"written", "failed") +
                          message_frame("/srv/b.bin: auto_ps1=1 s: not in the layout") + message_frame(kSetCount) +
                          end_block(1, 2),
                      RemoteTry::End::Answered,
                      {.documents = 3, .written = 1, .refused = 1, .failed = 1}, "",
                      "velkan-fleet: h1: /srv/b.bin: auto_ps1=1 s: not in the layout\n",
                      with_host(journal("/srv/a.bin", "written"), "h1") +
                          with_host(journal("/srv/b.bin", "refused"), "h1") +
                          with_host(journal("/srv/\\\"outcome\\\":\\\"written", "failed"), "h1")},
        RemoteTryCase{"ADryRun", RemoteTool::Set, "/srv/list",
                      begin_block(1) + journal("/srv/a.bin", "would change") + journal("/srv/b.bin", "unchanged") +
                          message_frame("velkan-set: 2 images: 1 would change, 1 unchanged, 0 refused, 0 failed") +
                          end_block(1, 0),
                      RemoteTry::End::Answered, {.documents = 2, .unchanged = 1, .would_change = 1}, "", "",
                      with_host(journal("/srv/a.bin", "would change"), "h1") +
                          with_host(journal("/srv/b.bin", "unchanged"), "h1")},
        RemoteTryCase{"WrittenButNotSynced", RemoteTool::Set, "/srv/list",
                      begin_block(1) + journal("/srv/a.bin", "written") + end_block(1, 3), RemoteTry::End::Answered,
                      {.documents = 1, .written = 1}, "", "", with_host(journal("/srv/a.bin", "written"), "h1")},
        RemoteTryCase{"TheJournalsListCannotBeRead", RemoteTool::Set, "/srv/list",
                      begin_block(1) + message_frame("velkan-set: /srv/list: No such file or directory") +
                          message_frame("velkan-set: 0 images: 0 written, 0 unchanged, 0 refused, 0 failed") +
                          end_block(1, 2),
                      RemoteTry::End::Failed, {}, "velkan-set: /srv/list: No such file or directory",
                      "velkan-fleet: h1: velkan-set: /srv/list: No such file or directory\n", ""},
        // Status 3 is velkan-set's own, not velkan-json's.
        // An older program without an option it is given: no image read,
        // and its message is none of an image.
        RemoteTryCase{"ACommandLineRefused", RemoteTool::Json, "/srv/list",
                      begin_block(1) + message_frame("velkan-json: unknown option '--compact'") +
                          message_frame("usage: velkan-json [--help] [--version] [--compact] IMAGE...") +
                          message_frame("       velkan-json --csv IMAGE...") + end_block(1, 2),
                      RemoteTry::End::Failed, {},
                      "velkan-json refused its command line: velkan-json: unknown option '--compact'",
                      "velkan-fleet: h1: velkan-json: unknown option '--compact'\n"
                      "velkan-fleet: h1: usage: velkan-json [--help] [--version] [--compact] IMAGE...\n"
                      "velkan-fleet: h1:        velkan-json --csv IMAGE...\n",
                      ""},
        RemoteTryCase{"AnOptionRefused", RemoteTool::Set, "/srv/list",
                      begin_block(1) + message_frame("velkan-set: unknown option '--skip-absent'") +
                          message_frame("usage: velkan-set [OPTION...] IMAGE [KEY=VALUE...]") + end_block(1, 2),
                      RemoteTry::End::Failed, {},
                      "velkan-set refused its command line: velkan-set: unknown option '--skip-absent'",
                      "velkan-fleet: h1: velkan-set: unknown option '--skip-absent'\n"
                      "velkan-fleet: h1: usage: velkan-set [OPTION...] IMAGE [KEY=VALUE...]\n",
                      ""},
        RemoteTryCase{"Status3FromVelkanJson", RemoteTool::Json, "/srv/list",
                      begin_block(1) + kDocA + end_block(1, 3), RemoteTry::End::Failed, {.documents = 1},
                      "velkan-json ended with exit status 3", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FleetHostResult, IsOneLineReadBackAsItWas) {
    HostResult answered;
    answered.kind = HostResult::Kind::Answered;
    answered.status = 2;
    answered.counts = {.documents = 9, .unreadable = 1, .written = 2, .unchanged = 3, .refused = 4, .failed = 5,
                       .would_change = 6};
    HostResult failed;
    failed.kind = HostResult::Kind::Failed;
    failed.reason = "velkan-json: /srv/list: No such\nfile";
    HostResult cut = failed;
    cut.counts = {.documents = 3, .written = 2, .refused = 1};
    HostResult unreachable;
    unreachable.kind = HostResult::Kind::Unreachable;
    unreachable.reason = "ssh: connect to host h4 port 22: Connection refused";
    HostResult timed_out;
    timed_out.kind = HostResult::Kind::TimedOut;
    const struct {
        HostResult result;
        std::string line;
    } cases[] = {
        {answered, "answered 2 9 1 2 3 4 5 6"},
        {failed, "failed velkan-json: /srv/list: No such file"},
        {cut, "cut 3 0 2 0 1 0 0 velkan-json: /srv/list: No such file"},
        {unreachable, "unreachable ssh: connect to host h4 port 22: Connection refused"},
        {timed_out, "timed out"},
        {HostResult{}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_host_result(c.result), c.line);
        const HostResult back = parse_host_result(c.line + "\n");
        EXPECT_EQ(back.kind, c.result.kind) << c.line;
        EXPECT_EQ(format_host_result(back), c.line);
    }
    // What reads as no result is a host that did not run.
    for (const std::string line : {"answered 2 9 1", "answered 1 2 3 4 5 6 7 8 9", "answered x", "timed out now",
                                   "unreachable", "gone", "cut 1 2 3 4 5 6 why", "cut 1 2 3 4 5 6 7"})
        EXPECT_EQ(parse_host_result(line).kind, HostResult::Kind::NotRun) << line;
}

HostResult answered_with(std::uint64_t status, RemoteCounts counts) {
    HostResult r;
    r.kind = HostResult::Kind::Answered;
    r.status = status;
    r.counts = counts;
    return r;
}
HostResult cut_after(RemoteCounts counts) {
    HostResult r;
    r.kind = HostResult::Kind::Failed;
    r.counts = counts;
    r.reason = "cut";
    return r;
}
HostResult not_answered(HostResult::Kind kind, std::string reason = {}) {
    HostResult r;
    r.kind = kind;
    r.reason = std::move(reason);
    return r;
}

RemoteRun remote_run(RemoteTool tool, bool dry_run, std::uint64_t timeout, std::string stopped) {
    RemoteRun run;
    run.tool = tool;
    run.dry_run = dry_run;
    run.timeout = timeout;
    run.stopped = std::move(stopped);
    return run;
}

TEST(FleetHostAccount, NamesEveryHostAndCountsOverAll) {
    const RemoteRun read = remote_run(RemoteTool::Json, true, 0, "");
    const RemoteRun write = remote_run(RemoteTool::Set, false, 0, "");
    const std::vector<std::string> three = {"h1", "u@h2", "h3"};
    const HostResult good = answered_with(0, {.documents = 3});
    const HostResult one_unread = answered_with(2, {.documents = 2, .unreadable = 1});
    const struct {
        const char* name;
        RemoteRun run;
        std::vector<HostResult> results;
        std::string messages;
        int status;
    } cases[] = {
        {"EveryHostAnswered", read, {good, good, good},
         "velkan-fleet: h1: 3 documents, 0 unreadable\n"
         "velkan-fleet: u@h2: 3 documents, 0 unreadable\n"
         "velkan-fleet: h3: 3 documents, 0 unreadable\n"
         "velkan-fleet: 3 hosts: 3 answered with 9 documents and 0 unreadable images, 0 unreachable, 0 timed out, "
         "0 failed\n",
         0},
        {"AnImageNotRead", read, {good, one_unread, answered_with(0, {.documents = 1})},
         "velkan-fleet: h1: 3 documents, 0 unreadable\n"
         "velkan-fleet: u@h2: 2 documents, 1 unreadable\n"
         "velkan-fleet: h3: 1 document, 0 unreadable\n"
         "velkan-fleet: 3 hosts: 3 answered with 6 documents and 1 unreadable image, 0 unreachable, 0 timed out, "
         "0 failed\n",
         2},
        {"HostsThatDidNotAnswer", remote_run(RemoteTool::Json, true, 5, ""),
         {not_answered(HostResult::Kind::Unreachable, "ssh: Connection refused"),
          not_answered(HostResult::Kind::TimedOut), not_answered(HostResult::Kind::Failed, "why")},
         "velkan-fleet: h1: unreachable: ssh: Connection refused\n"
         "velkan-fleet: u@h2: timed out: it had not answered within its time limit of 5 s\n"
         "velkan-fleet: h3: failed: why\n"
         "velkan-fleet: 3 hosts: 0 answered with 0 documents and 0 unreadable images, 1 unreachable, 1 timed out, "
         "1 failed\n",
         3},
        // Fewer results than hosts: those left did not run.
        {"Stopped", remote_run(RemoteTool::Json, true, 0, "SIGTERM"), {good},
         "velkan-fleet: stopped by SIGTERM: what had been written stays\n"
         "velkan-fleet: h1: 3 documents, 0 unreadable\n"
         "velkan-fleet: u@h2: not run: the run was stopped\n"
         "velkan-fleet: h3: not run: the run was stopped\n"
         "velkan-fleet: 3 hosts: 1 answered with 3 documents and 0 unreadable images, 0 unreachable, 0 timed out, "
         "0 failed, 2 not run\n",
         3},
        {"AWrite", write,
         {answered_with(0, {.documents = 2, .written = 2}),
          answered_with(2, {.documents = 3, .unchanged = 1, .refused = 1, .failed = 1}),
          answered_with(3, {.documents = 1, .written = 1})},
         "velkan-fleet: h1: 2 images: 2 written, 0 unchanged, 0 refused, 0 failed\n"
         "velkan-fleet: u@h2: 3 images: 0 written, 1 unchanged, 1 refused, 1 failed\n"
         "velkan-fleet: h3: 1 image: 1 written, 0 unchanged, 0 refused, 0 failed; a directory not synced\n"
         "velkan-fleet: 3 hosts: 3 answered, 0 unreachable, 0 timed out, 0 failed; 6 images: 3 written, "
         "1 unchanged, 1 refused, 1 failed\n",
         2},
        {"AWriteOfEveryImage", write,
         {answered_with(0, {.documents = 2, .written = 2}), answered_with(0, {.documents = 1, .unchanged = 1}),
          answered_with(0, {})},
         "velkan-fleet: h1: 2 images: 2 written, 0 unchanged, 0 refused, 0 failed\n"
         "velkan-fleet: u@h2: 1 image: 0 written, 1 unchanged, 0 refused, 0 failed\n"
         "velkan-fleet: h3: 0 images: 0 written, 0 unchanged, 0 refused, 0 failed\n"
         "velkan-fleet: 3 hosts: 3 answered, 0 unreachable, 0 timed out, 0 failed; 3 images: 2 written, "
         "1 unchanged, 0 refused, 0 failed\n",
         0},
        {"ADryRunWithAHostFailed", remote_run(RemoteTool::Set, true, 0, ""),
         {answered_with(0, {.documents = 2, .would_change = 2}), not_answered(HostResult::Kind::Failed, "why"),
          answered_with(0, {.documents = 1, .unchanged = 1})},
         "velkan-fleet: h1: 2 images: 2 would change, 0 unchanged, 0 refused, 0 failed\n"
         "velkan-fleet: u@h2: failed: why\n"
         "velkan-fleet: h3: 1 image: 0 would change, 1 unchanged, 0 refused, 0 failed\n"
         "velkan-fleet: 3 hosts: 2 answered, 0 unreachable, 0 timed out, 1 failed; 3 images: 2 would change, "
         "1 unchanged, 0 refused, 0 failed\n",
         3},
        // The journal that came of a host cut short counts with the others:
        // the closing count is that of the documents written.
        {"AWriteWithAJournalCutShort", write,
         {answered_with(0, {.documents = 2, .written = 2}), cut_after({.documents = 2, .written = 1, .refused = 1}),
          answered_with(0, {.documents = 1, .unchanged = 1})},
         "velkan-fleet: h1: 2 images: 2 written, 0 unchanged, 0 refused, 0 failed\n"
         "velkan-fleet: u@h2: failed: cut\n"
         "velkan-fleet: h3: 1 image: 0 written, 1 unchanged, 0 refused, 0 failed\n"
         "velkan-fleet: 3 hosts: 2 answered, 0 unreachable, 0 timed out, 1 failed; 5 images: 3 written, "
         "1 unchanged, 1 refused, 0 failed\n",
         3},
    };
    for (const auto& c : cases) {
        std::string messages;
        EXPECT_EQ(account_for_hosts(c.run, three, c.results, messages), c.status) << c.name;
        EXPECT_EQ(messages, c.messages) << c.name;
    }
}

// velkan-fleet-blocks over a scratch directory as velkan-fleet leaves it.
TEST(FleetBlocksProgram, WritesAHostsAnswerWithItsNameAndItsResult) {
    TempDir dir;
    const std::string work = dir.path();
    const struct {
        const char* name;
        std::string tool;
        std::string list;
        std::string text;
        std::string out;
        std::string err;
        int status;
        std::string result;  // empty: none written
    } cases[] = {
        {"Answered", "json", "/srv/list", begin_block(1) + kDocA + message_frame(kGoneB) + end_block(1, 2),
         with_host(kDocA, "u@h1"), "velkan-fleet: u@h1: " + kGoneB + "\n", 0, "answered 2 1 1 0 0 0 0 0\n"},
        {"Failed", "json", "/srv/list", begin_block(1) + message_frame(unreadable("/srv/list")) + end_block(1, 2),
         "", "", 2, "failed " + unreadable("/srv/list") + "\n"},
        {"OfAPattern", "json", "-", begin_block(1) + message_frame(unreadable("/srv/list")) + end_block(1, 2), "",
         "velkan-fleet: u@h1: " + unreadable("/srv/list") + "\n", 0, "answered 2 0 1 0 0 0 0 0\n"},
        {"CutShort", "json", "/srv/list", begin_block(1) + kDocA, "", "", 1, ""},
        {"AJournal", "set", "/srv/list", begin_block(1) + journal("/a", "written") + message_frame(kSetCount) +
             end_block(1, 0),
         with_host(journal("/a", "written"), "u@h1"), "", 0, "answered 0 1 0 1 0 0 0 0\n"},
        // velkan-set -i cut short once it began: not run again (the images it
        // wrote would read as unchanged), the journal that came whole kept.
        {"AJournalCutShort", "set-i", "/srv/list",
         begin_block(1) + journal("/a", "written") + message_frame("velkan-set: /b: refused") +
             journal("/b", "refused") + "{\"format_version\":1,\"fi",
         with_host(journal("/a", "written"), "u@h1") + with_host(journal("/b", "refused"), "u@h1"),
         "velkan-fleet: u@h1: velkan-set: /b: refused\n", 2,
         "cut 2 0 1 0 1 0 0 its journal was cut short after 2 documents (1 written, 0 unchanged, 1 refused, 0 failed); "
         "velkan-set was not run again, and its other images are as it left them\n"},
        {"AJournalPastItsTime", "set-i", "/srv/list", begin_block(1) + journal("/a", "written"),
         with_host(journal("/a", "written"), "u@h1"), "", 2,
         "cut 1 0 1 0 0 0 0 it ran past its time limit, and its journal was cut short after 1 document (1 written, 0 unchanged, "
         "0 refused, 0 failed); velkan-set was not run again, and its other images are as it left them\n"},
        {"AJournalWhole", "set-i", "/srv/list", begin_block(1) + journal("/a", "written") + end_block(1, 0),
         with_host(journal("/a", "written"), "u@h1"), "", 0, "answered 0 1 0 1 0 0 0 0\n"},
        // Nothing of velkan-set came: it may be tried again, as a dry run's
        // cut short try may.
        {"AJournalNotBegun", "set-i", "/srv/list", "motd\n", "", "", 1, ""},
        {"ADryRunCutShort", "set", "/srv/list", begin_block(1) + journal("/a", "would change"), "", "", 1, ""},
    };
    for (const auto& c : cases) {
        ::unlink(dir.file("result.4").c_str());
        std::ofstream(dir.file("try.4")) << c.text;
        std::vector<std::string> argv{kBlocks, "remote", c.tool, "u@h1", c.list, work, "4"};
        if (std::string_view(c.name).ends_with("PastItsTime")) argv.push_back("timed-out");
        const RunResult r = run(argv);
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_EQ(r.status, c.status) << c.name;
        struct stat st;
        const bool written = ::stat(dir.file("result.4").c_str(), &st) == 0;
        EXPECT_EQ(written, !c.result.empty()) << c.name;
        if (written) {
            EXPECT_EQ(read_file(dir.file("result.4")), c.result) << c.name;
        }
    }
    // A try that cannot be read is named.
    ::unlink(dir.file("try.4").c_str());
    const RunResult missing = run({kBlocks, "remote", "json", "h1", "/srv/list", work, "4"});
    EXPECT_EQ(missing.err, "velkan-fleet: " + dir.file("try.4") + ": No such file or directory\n");
    EXPECT_EQ(missing.status, 2);
}

TEST(FleetBlocksProgram, AccountsForEveryHost) {
    TempDir dir;
    std::ofstream(dir.file("hosts")) << "h1\nh2\nh3\n";
    std::ofstream(dir.file("result.0")) << "answered 0 2 0 2 0 0 0 0\n";
    std::ofstream(dir.file("result.1")) << "timed out\n";
    RunResult r = run({kBlocks, "hosts", "set-i", "7", dir.path()});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "velkan-fleet: h1: 2 images: 2 written, 0 unchanged, 0 refused, 0 failed\n"
              "velkan-fleet: h2: timed out: it had not answered within its time limit of 7 s\n"
              "velkan-fleet: h3: not run\n"
              "velkan-fleet: 3 hosts: 1 answered, 0 unreachable, 1 timed out, 0 failed, 1 not run; 2 images: "
              "2 written, 0 unchanged, 0 refused, 0 failed\n");
    EXPECT_EQ(r.status, 3);
    // Every host answered, but the documents could not all be written.
    std::ofstream(dir.file("hosts")) << "h1\n";
    std::ofstream(dir.file("output-failed"));
    r = run({kBlocks, "hosts", "json", "7", dir.path()});
    EXPECT_EQ(r.err,
              "velkan-fleet: h1: 2 documents, 0 unreadable\n"
              "velkan-fleet: 1 host: 1 answered with 2 documents and 0 unreadable images, 0 unreachable, "
              "0 timed out, 0 failed\n");
    EXPECT_EQ(r.status, 2);
    for (const std::vector<std::string>& wrong :
         std::vector<std::vector<std::string>>{{"remote", "jsn", "h1", "/l", dir.path(), "0"},
                                               {"remote", "json", "h1", "/l", dir.path()},
                                               {"remote", "set-i", "h1", "/l", dir.path(), "0", "late"},
                                               {"hosts", "set-x", "7", dir.path()},
                                               {"hosts", "json", "x", dir.path()}}) {
        std::vector<std::string> argv = wrong;
        argv.insert(argv.begin(), kBlocks);
        r = run(argv);
        EXPECT_EQ(r.err.substr(0, kUsageStart.size()), kUsageStart) << wrong[1];
        EXPECT_EQ(r.status, 2);
    }
}

}  // namespace
}  // namespace velkan::test
