// Whole reports, byte for byte, against the expected files in tests/golden.
// Set VELKAN_UPDATE_GOLDEN=1 to rewrite the expected files from the current
// output (and then read the difference before committing it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/process.h"
#include "tests/support.h"

namespace velkan::test {
namespace {

const std::string kSource = VELKAN_SOURCE_DIR;

std::vector<std::uint8_t> sample_bytes() {
    const std::string s = read_file(kSource + "/examples/sample_cdu.bin");
    return std::vector<std::uint8_t>(s.begin(), s.end());
}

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
    EXPECT_EQ(read_file(dir.file("made.bin")), read_file(kSource + "/examples/sample_cdu.bin"));
}

}  // namespace
}  // namespace velkan::test
