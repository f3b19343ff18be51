// Field extraction and the line forms of the text writer.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "writers/text_report.h"
#include "tests/support.h"

namespace velkan::test {
namespace {

// One extraction case. Each entry in bytes pairs an image offset with its value, and offsets left
// out read as zero, as NeighboursIgnored relies on. The expected value is signed because a 32-bit
// word with its top bit set is reported as negative.
struct FieldCase {
    const char* name;
    Field field;
    std::vector<Byte> bytes;
    std::int32_t expected;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failure would show the struct as raw bytes.
void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

class FieldTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FieldTest, ReadsTheFieldsBits) {
    const FieldCase& c = GetParam();
    EXPECT_EQ(reported_value(read_field(image_with(c.bytes), c.field)), c.expected);
}

// Bit ranges include both ends and are shifted down to bit 0: 0xEF is 1110 1111, so bits 4 to 5
// are binary 10, which gives 2. Several cases set the bits outside the field, so a mask that is
// too wide changes the result. WordAtImageEnd reads offsets 3580 to 3583, the last four of a
// 3584-byte image. Each name becomes part of a test name, so it must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Fields, FieldTest,
    ::testing::Values(
        FieldCase{"LowBit", bit(100, 0), {{100, 0xFE}}, 0},
        FieldCase{"HighBit", bit(100, 7), {{100, 0x80}}, 1},
        FieldCase{"MiddleBitsShifted", bits(100, 4, 5), {{100, 0xEF}}, 2},
        FieldCase{"UpperNibble", bits(100, 4, 7), {{100, 0xA5}}, 10},
        FieldCase{"WholeByteUnsigned", whole_byte(100), {{100, 0xFF}}, 255},
        FieldCase{"NeighboursIgnored", whole_byte(100), {{99, 1}, {101, 2}}, 0},
        FieldCase{"WordLittleEndian", word32(100), {{100, 0x78}, {101, 0x56}, {102, 0x34}, {103, 0x12}},
                  0x12345678},
        FieldCase{"WordLargestPositive", word32(100),
                  {{100, 0xFF}, {101, 0xFF}, {102, 0xFF}, {103, 0x7F}}, 2147483647},
        FieldCase{"WordTopBitIsNegative", word32(100), {{103, 0x80}}, -2147483647 - 1},
        FieldCase{"WordAllOnes", word32(100), {{100, 0xFF}, {101, 0xFF}, {102, 0xFF}, {103, 0xFF}},
                  -1},
        FieldCase{"WordAtImageEnd", word32(3580), {{3583, 0x01}}, 0x01000000}),
    [](const auto& info) { return std::string(info.param.name); });

// Values 2 and 3 of a two-bit field have no entry here, which gives the tests a value without a
// description.
constexpr Description kTwo[] = {{0, "Zero"}, {1, "One (1)"}};
constexpr Description kBare[] = {{10, "Bare words", Wrap::ClosingOnly}};

TEST(LineForms, NumericLinePadsTheLabelToItsWidth) {
    const Setting s = numeric("Auto slumber timer", "auto_slumber_timer", whole_byte(0));
    // The value is passed in, so no image is needed. The label has 18 characters: 35 spaces bring
    // it to width 53, and 52 bring it to 70.
    EXPECT_EQ(written([&](TextReport& out) { out.numeric_line(s, 53, 10); }),
              "Auto slumber timer" + std::string(35, ' ') + ": 10\n");
    EXPECT_EQ(written([&](TextReport& out) { out.numeric_line(s, 70, 0); }),
              "Auto slumber timer" + std::string(52, ' ') + ": 0\n");
}

TEST(LineForms, LabelOfExactlyTheWidthGetsNoSpace) {
    const std::string label(53, 'x');
    const Setting s = numeric(label, "label", whole_byte(0));
    EXPECT_EQ(written([&](TextReport& out) { out.numeric_line(s, 53, 7); }), label + ": 7\n");
}

TEST(LineForms, NegativeValuesPrintWithTheirSign) {
    const Setting s = numeric("Count", "count", word32(0));
    // The smallest 32-bit value is written as a subtraction because 2147483648 does not fit in an
    // int.
    EXPECT_EQ(written([&](TextReport& out) { out.numeric_line(s, 5, -2147483647 - 1); }),
              "Count: -2147483648\n");
}

TEST(LineForms, EnumeratedLineWithAndWithoutDescription) {
    const Setting s = enumerated("State", "state", bits(0, 0, 1), kTwo);
    EXPECT_EQ(written([&](TextReport& out) { out.enumerated_line(s, 8, 1, &kTwo[1]); }),
              "State   : 1 (One (1))\n");
    EXPECT_EQ(written([&](TextReport& out) { out.enumerated_line(s, 8, 3, nullptr); }),
              "State   : 3\n");
}

TEST(LineForms, ClosingOnlyDescriptionHasNoOpeningParenthesis) {
    const Setting s = enumerated("Erase", "erase", bits(0, 0, 3), kBare);
    EXPECT_EQ(written([&](TextReport& out) { out.enumerated_line(s, 5, 10, &kBare[0]); }),
              "Erase: 10 Bare words)\n");
}

TEST(LineForms, DescriptionIsChosenByValue) {
    // Pointers are compared, so the result must be the table's own entry and not a copy. Null
    // stands for no match, the same null that enumerated_line accepts.
    EXPECT_EQ(describe(kTwo, 1), &kTwo[1]);
    EXPECT_EQ(describe(kTwo, 2), nullptr);
    EXPECT_EQ(describe({}, 0), nullptr);
}

TEST(LineForms, HeadingIsWrittenUnchanged) {
    EXPECT_EQ(written([](TextReport& out) { out.heading(Heading{"\nLed Settings\n", "led"}); }),
              "\nLed Settings\n");
    // The title drops the newlines around the text but keeps its colon.
    EXPECT_EQ((Heading{"\nSensor 2:\n", "sensor_2", HeadingLevel::Group}.title()), "Sensor 2:");
}

// The short pieces on either side show whether the large one overtakes text still waiting in the
// buffer or is overtaken by it.
TEST(LineForms, TextLargerThanTheBufferKeepsItsPlaceInTheOutput) {
    const std::string big(50000, 'p');
    EXPECT_EQ(written([&](TextReport& out) {
                  out.text("a");
                  out.text(big);
                  out.text("b");
              }),
              "a" + big + "b");
}

// The pieces are 2 to 5 bytes long and add up to 23890 bytes. Since each number differs, a lost,
// repeated or swapped piece shows up in the comparison.
TEST(LineForms, ManySmallWritesCrossTheBufferBoundaryIntact) {
    std::string expected;
    const std::string out_text = written([&](TextReport& out) {
        for (int i = 0; i < 5000; ++i) {
            const std::string piece = std::to_string(i) + ",";
            expected += piece;
            out.text(piece);
        }
    });
    EXPECT_EQ(out_text, expected);
}

TEST(SmartLines, DefaultTableIsOneLine) {
    EXPECT_EQ(written([](TextReport& out) { out.smart_attributes({}); }),
              "CDU Smart settings: default\n");
}

TEST(SmartLines, EntryLineFormat) {
    // The first column is the entry's own number, not its row, so gaps remain: 0, 5 and 29 print
    // as 00, 05 and 29. The threshold is decimal and right-aligned, the other columns are
    // two-digit lower-case hex.
    const SmartAttribute entries[] = {
        {0, 0xC2, 0x0A, 100, 0x33},
        {5, 0x00, 0x00, 7, 0x80},
        {29, 0xFF, 0xAB, 255, 0x0F},
    };
    EXPECT_EQ(written([&](TextReport& out) { out.smart_attributes(entries); }),
              "CDU Smart settings: defined 3 attributes\n"
              "## Attr IntId Tresh Flag\n"
              "00 0xc2  0x0a   100 0x33\n"
              "05 0x00  0x00     7 0x80\n"
              "29 0xff  0xab   255 0x0f\n");
}

TEST(SmartLines, OneEntryStillSaysAttributes) {
    const SmartAttribute entry[] = {{3, 1, 2, 0, 4}};
    EXPECT_EQ(written([&](TextReport& out) { out.smart_attributes(entry); }),
              "CDU Smart settings: defined 1 attributes\n"
              "## Attr IntId Tresh Flag\n"
              "03 0x01  0x02     0 0x04\n");
}

// A write that fails before its data reaches the stream's buffer leaves
// nothing for the stream's close to report, so the writer must.
TEST(Output, ShortWriteIsReported) {
    // On Linux, writes to this device fail with ENOSPC, as on a full disk.
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    TextReport out(fileno(full));
    out.text(std::string(50000, 'x'));
    // The write may fail while text() runs or during this call; flush() must return false in both
    // cases.
    EXPECT_FALSE(out.flush());
    std::fclose(full);
}

}  // namespace
}  // namespace velkan::test
