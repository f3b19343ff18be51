// velkan-json's writes to standard output, made to come up short, be
// interrupted or fail through the real system calls (tests/preload/fail_io.c):
// the output is whole and the same after short and interrupted writes, and
// after a failed one nothing more is written and the failure is told with
// its own errno.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/preload/fail_io.h"
#include "tests/process.h"

namespace velkan::test {
namespace {

const std::string kSample = VELKAN_SOURCE_DIR "/examples/sample_cdu.bin";
const std::string kAllOnes = VELKAN_SOURCE_DIR "/tests/fuzz/corpus/all_ones.bin";

// Enough images for several writes of the output buffer, and one image
// for the indented document.
std::vector<std::string> many_images(const std::string& also = {}) {
    std::vector<std::string> argv = {VELKAN_JSON};
    for (int i = 0; i < 40; ++i) argv.push_back(i % 3 == 0 ? kAllOnes : kSample);
    if (!also.empty()) argv.insert(argv.begin() + 30, also);
    return argv;
}
const std::vector<std::string> kOneImage = {VELKAN_JSON, kSample};

struct Case {
    const char* name;
    std::vector<std::string> settings;
    std::vector<std::string> argv;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Short and interrupted writes are resumed and retried: the same output.
class JsonWriteResumed : public ::testing::TestWithParam<Case> {};

TEST_P(JsonWriteResumed, TheOutputIsWholeAndTheSame) {
    const RunResult expected = run(GetParam().argv);
    ASSERT_EQ(expected.status, 0);
    const FailingRun r = run_failing(GetParam().settings, GetParam().argv);
    EXPECT_EQ(r.result.status, 0) << r.result.err;
    EXPECT_EQ(r.result.err, "");
    EXPECT_EQ(r.result.out, expected.out);
    // The library did touch the writes: more calls than when it does not.
    const FailingRun untouched = run_failing({}, GetParam().argv);
    EXPECT_EQ(untouched.result.out, expected.out);
    EXPECT_GT(r.calls.size(), untouched.calls.size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonWriteResumed,
    ::testing::Values(
        Case{"ShortByOneByte", {"FAIL_IO_SHORT=1"}, many_images()},
        Case{"ShortByAPageAndABit", {"FAIL_IO_SHORT=4097"}, many_images()},
        // Each write takes one byte: the loop goes on for every byte of a buffer.
        Case{"OneByteAtATimeForAWhile", {"FAIL_IO_SHORT=1000000", "FAIL_IO_TIMES=3000"}, many_images()},
        Case{"OneDocumentOneByteAtATime", {"FAIL_IO_SHORT=1000000"}, kOneImage},
        Case{"InterruptedOnce", {"FAIL_IO_ERRNO=EINTR", "FAIL_IO_TIMES=1"}, many_images()},
        Case{"InterruptedAfterTwoWrites", {"FAIL_IO_ERRNO=EINTR", "FAIL_IO_AFTER=2", "FAIL_IO_TIMES=5"},
             many_images()},
        Case{"OneDocumentInterrupted", {"FAIL_IO_ERRNO=EINTR", "FAIL_IO_TIMES=4"}, kOneImage}),
    [](const auto& info) { return std::string(info.param.name); });

// A failed write ends the output: what was written before it is all there
// is, nothing is written after it, and the message names its errno, also
// when an image after it is missing (which is told too).
struct FailureCase {
    const char* name;
    std::vector<std::string> settings;
    std::vector<std::string> argv;
    std::string message;  // what standard error says, in order
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class JsonWriteFailed : public ::testing::TestWithParam<FailureCase> {};

TEST_P(JsonWriteFailed, NothingIsWrittenAfterItAndItsErrnoIsTold) {
    const FailureCase& c = GetParam();
    const RunResult whole = run(c.argv);
    const FailingRun r = run_failing(c.settings, c.argv);
    EXPECT_EQ(r.result.status, 2);
    EXPECT_EQ(r.result.err, c.message);
    ASSERT_FALSE(r.calls.empty());
    EXPECT_EQ(r.calls.back().result, -1) << "a write after the failed one";
    long written = 0;
    for (std::size_t i = 0; i + 1 < r.calls.size(); ++i) {
        EXPECT_GE(r.calls[i].result, 0) << "call " << i;
        written += r.calls[i].result;
    }
    EXPECT_EQ(static_cast<long>(r.result.out.size()), written);
    EXPECT_EQ(r.result.out, whole.out.substr(0, r.result.out.size()));
}

const std::string kNoSpace = "velkan-json: standard output: No space left on device\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonWriteFailed,
    ::testing::Values(
        FailureCase{"FirstWrite", {"FAIL_IO_ERRNO=ENOSPC"}, many_images(), kNoSpace},
        FailureCase{"ThirdWrite", {"FAIL_IO_ERRNO=ENOSPC", "FAIL_IO_AFTER=2"}, many_images(), kNoSpace},
        FailureCase{"TheOnlyDocument", {"FAIL_IO_ERRNO=ENOSPC"}, kOneImage, kNoSpace},
        FailureCase{"AnotherErrno",
                    {"FAIL_IO_ERRNO=EIO", "FAIL_IO_AFTER=1"},
                    many_images(),
                    "velkan-json: standard output: Input/output error\n"},
        FailureCase{"BeforeAMissingImage",
                    {"FAIL_IO_ERRNO=ENOSPC", "FAIL_IO_AFTER=1"},
                    many_images("/nonexistent/missing.bin"),
                    "velkan-json: /nonexistent/missing.bin: No such file or directory\n" + kNoSpace},
        // Failing after short writes: what the short ones took stays.
        FailureCase{"AfterShortWrites",
                    {"FAIL_IO_SHORT=5000", "FAIL_IO_TIMES=3", "FAIL_IO_ERRNO=EFBIG"},
                    many_images(),
                    "velkan-json: standard output: File too large\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velkan::test
