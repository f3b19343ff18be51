// velkan as a process: the command line, loading, messages, exit statuses,
// failing writes, and whole reports against the golden files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/preload/fail_io.h"
#include "tests/process.h"
#include "tests/support.h"

namespace velkan::test {

// The command line as a process: arguments, loading, messages, exit statuses.
namespace command_line {
namespace {

const std::string kBanner = "Velkan v0.4a by Quendt\n";
const std::string kOpenError = "Open fid file Error\n";

std::string file_line(const std::string& path) { return "CDU file: " + path + "\n"; }

// Root may read and write any file, so run as root the permission tests run
// velkan as this user.
constexpr uid_t kNobody = 65534;

// A fresh directory every user can enter, holding a copy of velkan: the build
// and the source tree may lie where that user cannot go (a clone in a private
// temporary directory, a home directory of mode 0700). It is made in /tmp
// itself, since TMPDIR may be private too. Removed with its contents.
class ReachableDir {
public:
    ReachableDir() {
        std::string pattern = "/tmp/velkan-test-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
        std::filesystem::permissions(path_, std::filesystem::perms(0755));
        std::filesystem::copy_file(VELKAN_BINARY, velkan());
        std::filesystem::permissions(velkan(), std::filesystem::perms(0755));
    }
    ~ReachableDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ReachableDir(const ReachableDir&) = delete;
    ReachableDir& operator=(const ReachableDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    std::string velkan() const { return file("velkan"); }

private:
    std::string path_;
};

// Runs the copy of velkan in the directory, as an ordinary user: the tests'
// own when that is not root, otherwise kNobody.
RunResult run_as_ordinary_user(const ReachableDir& dir, const std::string& image) {
    RunOptions options{.cwd = dir.path()};
    if (geteuid() == 0) options.uid = kNobody;
    return run({dir.velkan(), image}, options);
}

// The child could not switch users (126) or could not execute velkan (127).
bool could_not_run(const RunResult& r) { return r.status == 126 || r.status == 127; }

// The report that follows the file line for an all-zero image.
std::string zero_report() { return render_report(CduImage{}); }

TEST(Cli, NoArgumentPrintsUsage) {
    const RunResult r = run({VELKAN_BINARY});
    EXPECT_EQ(r.out, kBanner + "Use: velkan IMAGE_FILE\n");
    EXPECT_EQ(r.status, 23);
}

struct OpenFailure {
    const char* name;
    std::string path;  // relative to a fresh directory
};

void PrintTo(const OpenFailure& c, std::ostream* os) { *os << c.name; }

class CliOpenFailure : public ::testing::TestWithParam<OpenFailure> {};

TEST_P(CliOpenFailure, SaysSoWithStatus20) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("folder"));
    const std::string& path = GetParam().path;
    const RunResult r = run({VELKAN_BINARY, path}, {.cwd = dir.path()});
    EXPECT_EQ(r.out, kBanner + file_line(path) + kOpenError);
    EXPECT_EQ(r.status, 20);
}

INSTANTIATE_TEST_SUITE_P(Paths, CliOpenFailure,
                         ::testing::Values(OpenFailure{"Missing", "missing.bin"},
                                           OpenFailure{"Directory", "folder"},
                                           OpenFailure{"DirectoryWithSlash", "folder/"},
                                           OpenFailure{"EmptyPath", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

struct LoadCase {
    const char* name;
    std::size_t size;
    std::string messages;
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class CliLoad : public ::testing::TestWithParam<LoadCase> {};

// Files of every interesting length; the bytes are all zero, so the report
// after the messages is always the all-zero one.
TEST_P(CliLoad, MessagesFollowTheFileLength) {
    const LoadCase& c = GetParam();
    TempDir dir;
    write_file(dir.file("image.bin"), std::vector<std::uint8_t>(c.size, 0));
    const RunResult r = run({VELKAN_BINARY, "image.bin"}, {.cwd = dir.path()});
    EXPECT_EQ(r.out, kBanner + file_line("image.bin") + c.messages + zero_report());
    EXPECT_EQ(r.status, 0);
}

const std::string kReadError = "Read CDU file Error\n";
const std::string kShort = "2048 bytes CDU detected\n";

INSTANTIATE_TEST_SUITE_P(Lengths, CliLoad,
                         ::testing::Values(LoadCase{"Empty", 0, kReadError + kShort},
                                           LoadCase{"OneByte", 1, kReadError + kShort},
                                           LoadCase{"JustUnderChunk1", 2047, kReadError + kShort},
                                           LoadCase{"Chunk1Exactly", 2048, kShort},
                                           LoadCase{"IntoChunk2", 2049, kShort},
                                           LoadCase{"JustUnderFull", 3583, kShort},
                                           LoadCase{"Full", 3584, ""},
                                           LoadCase{"Longer", 5000, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Cli, BytesBeyondTheImageAreIgnored) {
    TempDir dir;
    std::string sample = read_file(kSample);
    write_file(dir.file("exact.bin"), std::vector<std::uint8_t>(sample.begin(), sample.end()));
    sample.append(1000, '\xFF');
    write_file(dir.file("long.bin"), std::vector<std::uint8_t>(sample.begin(), sample.end()));
    const RunResult exact = run({VELKAN_BINARY, "exact.bin"}, {.cwd = dir.path()});
    const RunResult longer = run({VELKAN_BINARY, "long.bin"}, {.cwd = dir.path()});
    EXPECT_EQ(longer.status, 0);
    EXPECT_EQ(longer.out.substr(longer.out.find('\n', kBanner.size())),
              exact.out.substr(exact.out.find('\n', kBanner.size())));
}

TEST(Cli, ExtraArgumentsAreIgnored) {
    TempDir dir;
    write_file(dir.file("image.bin"), std::vector<std::uint8_t>(3584, 0));
    const RunResult r = run({VELKAN_BINARY, "image.bin", "other.bin", "--help"}, {.cwd = dir.path()});
    EXPECT_EQ(r.out, kBanner + file_line("image.bin") + zero_report());
    EXPECT_EQ(r.status, 0);
}

TEST(Cli, PathsLongerThanAnyFixedBufferAreAcceptedWhole) {
    TempDir dir;
    std::string relative;
    for (int i = 0; i < 12; ++i) {
        relative += std::string(90, static_cast<char>('a' + i)) + "/";
        std::filesystem::create_directory(dir.file(relative));
    }
    relative += "image.bin";
    ASSERT_GT(relative.size(), 1000u);
    write_file(dir.file(relative), std::vector<std::uint8_t>(3584, 0));
    const RunResult r = run({VELKAN_BINARY, relative}, {.cwd = dir.path()});
    EXPECT_EQ(r.out, kBanner + file_line(relative) + zero_report());
    EXPECT_EQ(r.status, 0);
}

TEST(Cli, ReadOnlyImageIsDecoded) {
    ReachableDir dir;
    const std::string path = dir.file("readonly.bin");
    write_file(path, std::vector<std::uint8_t>(3584, 0));
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    const RunResult r = run_as_ordinary_user(dir, path);
    ASSERT_FALSE(could_not_run(r)) << "velkan could not run as an ordinary user in " << dir.path();
    EXPECT_EQ(r.out, kBanner + file_line(path) + zero_report());
    EXPECT_EQ(r.status, 0);
}

TEST(Cli, UnreadableImageCannotBeOpened) {
    ReachableDir dir;
    const std::string path = dir.file("secret.bin");
    write_file(path, std::vector<std::uint8_t>(3584, 0));
    ASSERT_EQ(chmod(path.c_str(), 0200), 0);
    const RunResult r = run_as_ordinary_user(dir, path);
    ASSERT_FALSE(could_not_run(r)) << "velkan could not run as an ordinary user in " << dir.path();
    EXPECT_EQ(r.out, kBanner + file_line(path) + kOpenError);
    EXPECT_EQ(r.status, 20);
}

TEST(Cli, ImageIsNeverModified) {
    TempDir dir;
    const std::string path = dir.file("image.bin");
    const std::string sample = read_file(kSample);
    write_file(path, std::vector<std::uint8_t>(sample.begin(), sample.end()));
    const auto before = std::filesystem::last_write_time(path);
    EXPECT_EQ(run({VELKAN_BINARY, path}).status, 0);
    EXPECT_EQ(read_file(path), sample);
    EXPECT_EQ(std::filesystem::last_write_time(path), before);
}

TEST(Cli, FullStandardOutputIsAFailure) {
    TempDir dir;
    write_file(dir.file("image.bin"), std::vector<std::uint8_t>(3584, 0));
    EXPECT_EQ(run({VELKAN_BINARY, "image.bin"}, {.cwd = dir.path(), .stdout_path = "/dev/full"}).status,
              255);
    EXPECT_EQ(run({VELKAN_BINARY}, {.stdout_path = "/dev/full"}).status, 255);
    EXPECT_EQ(run({VELKAN_BINARY, "missing.bin"}, {.cwd = dir.path(), .stdout_path = "/dev/full"}).status,
              255);
}

// velkan's writes made to come up short, be interrupted or fail through the
// real system calls (tests/preload/fail_io.c): short and interrupted writes
// are resumed and retried, giving the same report; a failed one is the end
// of the output, status 255, and nothing is written after it.
struct WriteCase {
    const char* name;
    std::vector<std::string> settings;
    int status;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class CliWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(CliWrite, ResumesRetriesOrStops) {
    const WriteCase& c = GetParam();
    const std::vector<std::string> argv = {VELKAN_BINARY, kSample};
    const RunResult whole = run(argv);
    ASSERT_EQ(whole.status, 0);
    const FailingRun r = run_failing(c.settings, argv);
    EXPECT_EQ(r.result.status, c.status);
    EXPECT_EQ(r.result.err, "");
    ASSERT_FALSE(r.calls.empty());
    if (c.status == 0) {
        EXPECT_EQ(r.result.out, whole.out);
        EXPECT_GT(r.calls.size(), 1u);  // the library did touch the writes
        return;
    }
    EXPECT_EQ(r.calls.back().result, -1) << "a write after the failed one";
    EXPECT_EQ(r.result.out, whole.out.substr(0, r.result.out.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliWrite,
    ::testing::Values(WriteCase{"ShortByOneByte", {"FAIL_IO_SHORT=1"}, 0},
                      WriteCase{"OneByteAtATime", {"FAIL_IO_SHORT=1000000"}, 0},
                      WriteCase{"Interrupted", {"FAIL_IO_ERRNO=EINTR", "FAIL_IO_TIMES=3"}, 0},
                      WriteCase{"Fails", {"FAIL_IO_ERRNO=ENOSPC"}, 255},
                      WriteCase{"FailsAfterShortWrites",
                                {"FAIL_IO_SHORT=2000", "FAIL_IO_TIMES=2", "FAIL_IO_ERRNO=EIO"},
                                255}),
    [](const auto& info) { return std::string(info.param.name); });

// Standard output and images that are not plain files.
namespace faults {

// The output after the banner and the file line.
std::string after_file_line(const std::string& out) {
    const std::size_t first = out.find('\n');
    return out.substr(out.find('\n', first + 1) + 1);
}

std::string sample_report() {
    const RunResult r = run({VELKAN_BINARY, kSample});
    EXPECT_EQ(r.status, 0);
    return after_file_line(r.out);
}

TEST(CliFaults, ClosedStandardOutputFailsWithoutCrashing) {
    const RunResult r = run({VELKAN_BINARY, kSample}, {.close_stdout = true});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "");
}

TEST(CliFaults, ClosedStandardOutputLeavesTheImageAlone) {
    // With descriptor 1 closed the image is opened as descriptor 1; the
    // report must still not reach it.
    TempDir dir;
    const std::string path = dir.file("image.bin");
    const std::string sample = read_file(kSample);
    write_file(path, std::vector<std::uint8_t>(sample.begin(), sample.end()));
    EXPECT_EQ(run({VELKAN_BINARY, path}, {.close_stdout = true}).status, 255);
    EXPECT_EQ(read_file(path), sample);
}

TEST(CliFaults, DevNullIsAnEmptyImage) {
    const RunResult r = run({VELKAN_BINARY, "/dev/null"});
    EXPECT_EQ(r.out, kBanner + file_line("/dev/null") + "Read CDU file Error\n" +
                         "2048 bytes CDU detected\n" + zero_report());
    EXPECT_EQ(r.status, 0);
}

TEST(CliFaults, ImageFromAPipeOnStandardInput) {
    const RunResult r = run({VELKAN_BINARY, "/dev/stdin"}, {.stdin_text = read_file(kSample)});
    EXPECT_EQ(r.out, kBanner + file_line("/dev/stdin") + sample_report());
    EXPECT_EQ(r.status, 0);
}

TEST(CliFaults, ImageFromARedirectedReadOnlyFile) {
    TempDir dir;
    const std::string path = dir.file("image.bin");
    const std::string sample = read_file(kSample);
    write_file(path, std::vector<std::uint8_t>(sample.begin(), sample.end()));
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    const RunResult r = run({VELKAN_BINARY, "/dev/stdin"}, {.stdin_path = path});
    EXPECT_EQ(r.out, kBanner + file_line("/dev/stdin") + sample_report());
    EXPECT_EQ(r.status, 0);
}

TEST(CliFaults, ImageFromAFifo) {
    TempDir dir;
    const std::string fifo = dir.file("image.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string sample = read_file(kSample);
    // The writer blocks in open until velkan opens the other end; it sends
    // the image in two pieces so that the first read sees only part of it.
    std::thread writer([&] {
        std::FILE* f = std::fopen(fifo.c_str(), "wb");
        if (f == nullptr) return;
        std::fwrite(sample.data(), 1, 1000, f);
        std::fflush(f);
        std::fwrite(sample.data() + 1000, 1, sample.size() - 1000, f);
        std::fclose(f);
    });
    const RunResult r = run({VELKAN_BINARY, fifo});
    writer.join();
    EXPECT_EQ(r.out, kBanner + file_line(fifo) + sample_report());
    EXPECT_EQ(r.status, 0);
}

}  // namespace faults
}  // namespace
}  // namespace command_line

// Whole reports, byte for byte, against the expected files in tests/golden.
// Set VELKAN_UPDATE_GOLDEN=1 to rewrite the expected files from the current
// output (and then read the difference before committing it).
namespace golden {
namespace {

const std::string kSource = VELKAN_SOURCE_DIR;

std::vector<std::uint8_t> prefix(std::vector<std::uint8_t> bytes, std::size_t n) {
    bytes.resize(n);
    return bytes;
}

// Layout 2 with link power states, and values that exercise the other sections.
std::vector<std::uint8_t> pm_v2_bytes() {
    CduImage image = image_with({
        {1542, 0x02}, {1678, 0x12}, {1664, 0x31}, {1665, 0x21}, {1666, 0x42}, {1667, 0x01},
        {1668, 0x13}, {1669, 0x02}, {1670, 0x45}, {1671, 0x01}, {1672, 30},   {1673, 0xFF},
        {1674, 0x01}, {1604, 0x01}, {1680, 255},  {1688, 2},    {1689, 0x49}, {1690, 90},
        {1691, 100},  {1692, 2},    {1693, 0x98}, {1694, 7},    {1695, 85},   {1698, 2},
        {1699, 10},   {1700, 0xAA}, {1601, 2},    {1642, 0x21}, {1702, 1},    {1362, 1},
        {1654, 3},    {1609, 50},   {1608, 75},   {1639, 0x04}, {1624, 1},    {1626, 50},
        {1627, 3},    {2313, 0xFF}, {2316, 2},    {2318, 0x32}, {2319, 0x0F}, {2320, 0xF1},
        {2321, 0x30}, {1796 + 4 * 29, 0xE8}, {1796 + 4 * 29 + 2, 5},
    });
    put_word(image, 1716, 0x80000000u);
    put_word(image, 1756, 0xFFFFFFFFu);
    return std::vector<std::uint8_t>(image.begin(), image.end());
}

struct GoldenCase {
    const char* name;
    std::vector<std::uint8_t> (*bytes)();
};

void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

class GoldenTest : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenTest, WholeReportMatches) {
    const GoldenCase& c = GetParam();
    TempDir dir;
    const std::string image_name = std::string(c.name) + ".bin";
    write_file(dir.file(image_name), c.bytes());

    const RunResult r = run({VELKAN_BINARY, image_name}, {.cwd = dir.path()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");

    const std::string golden = kSource + "/tests/golden/" + c.name + ".txt";
    if (std::getenv("VELKAN_UPDATE_GOLDEN") != nullptr) {
        std::ofstream(golden, std::ios::binary) << r.out;
        GTEST_SKIP() << "rewrote " << golden;
    }
    EXPECT_EQ(r.out, read_file(golden));
}

INSTANTIATE_TEST_SUITE_P(
    Reports, GoldenTest,
    ::testing::Values(
        GoldenCase{"zero", [] { return std::vector<std::uint8_t>(3584, 0); }},
        // Every field at its largest value: a field read one bit too narrow or
        // too wide, or as a whole byte instead of a nibble, prints another number.
        GoldenCase{"all_ones", [] { return std::vector<std::uint8_t>(3584, 0xFF); }},
        GoldenCase{"sample", sample_bytes},
        GoldenCase{"pm_v2", pm_v2_bytes},
        GoldenCase{"sample_2048", [] { return prefix(sample_bytes(), 2048); }},
        GoldenCase{"sample_1700", [] { return prefix(sample_bytes(), 1700); }},
        GoldenCase{"empty", [] { return std::vector<std::uint8_t>{}; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Sample, GeneratorReproducesTheCommittedImage) {
    TempDir dir;
    const RunResult r = run({VELKAN_MAKE_SAMPLE, dir.file("made.bin")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir.file("made.bin")), read_file(kSample));
}
}  // namespace
}  // namespace golden

}  // namespace velkan::test
