// The text helpers every writer uses: decimal numbers at every change in
// their count of digits, and where each UTF-8 sequence ends and whether it
// is well formed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "writers/text.h"

namespace velkan::test {
namespace {

// Every count of digits, from its first number to its last, both signs: the
// fast paths (a table below 1000, ten digits in pairs up to 2^32 - 1) and
// the rest.
TEST(TextDecimal, EveryCountOfDigitsAndBothSigns) {
    std::vector<std::int64_t> values = {0, std::numeric_limits<std::int64_t>::min(),
                                        std::numeric_limits<std::int64_t>::max(), 4294967295, 4294967296,
                                        -2147483648};
    for (std::int64_t ten = 1;; ten *= 10) {
        for (const std::int64_t v : {ten - 1, ten, ten + 1}) values.insert(values.end(), {v, -v});
        if (ten > std::numeric_limits<std::int64_t>::max() / 10) break;  // 10^18, the last power
    }
    for (const std::int64_t v : values) {
        char text[kDecimalRoom + 8];
        std::memset(text, '#', sizeof text);
        const char* end = put_decimal(text, v);
        EXPECT_EQ(std::string(static_cast<const char*>(text), end), std::to_string(v));
        // Nothing is written past the room it takes.
        for (std::size_t i = kDecimalRoom; i < sizeof text; ++i) ASSERT_EQ(text[i], '#') << v;
    }
}

struct SequenceCase {
    std::string text;
    std::size_t length;
    bool valid;
};

// The case by its text, so that each has a name of its own that stays the same.
void PrintTo(const SequenceCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.text); }

class TextUtf8 : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(TextUtf8, LengthAndWhetherWellFormed) {
    const SequenceCase& c = GetParam();
    const Utf8Sequence s = utf8_sequence(c.text);
    EXPECT_EQ(s.length, c.length);
    EXPECT_EQ(s.valid, c.valid);
}

// Each lead byte's range and the bounds of the byte after it; an invalid
// sequence is the longest start of a well-formed one, at least one byte.
INSTANTIATE_TEST_SUITE_P(
    Sequences, TextUtf8,
    ::testing::Values(SequenceCase{"a", 1, true}, SequenceCase{std::string(1, '\0'), 1, true},
                      SequenceCase{"\x7f", 1, true},
                      // Stray continuation bytes and bytes that lead nothing.
                      SequenceCase{"\x80", 1, false}, SequenceCase{"\xbf\xbf", 1, false},
                      SequenceCase{"\xc0\x80", 1, false}, SequenceCase{"\xc1\xbf", 1, false},
                      SequenceCase{"\xf5\x80\x80\x80", 1, false}, SequenceCase{"\xff", 1, false},
                      // Two bytes: the first and last lead, the second byte's bounds.
                      SequenceCase{"\xc2\x80", 2, true}, SequenceCase{"\xdf\xbf", 2, true},
                      SequenceCase{"\xc2\x7f", 1, false}, SequenceCase{"\xc2\xc0", 1, false},
                      SequenceCase{"\xc2", 1, false},
                      // Three bytes: no overlong forms after E0, no surrogates after ED.
                      SequenceCase{"\xe0\xa0\x80", 3, true}, SequenceCase{"\xe0\x9f\xbf", 1, false},
                      SequenceCase{"\xed\x9f\xbf", 3, true}, SequenceCase{"\xed\xa0\x80", 1, false},
                      SequenceCase{"\xe1\x80\x80", 3, true}, SequenceCase{"\xef\xbf\xbf", 3, true},
                      SequenceCase{"\xe2\x82", 2, false}, SequenceCase{"\xe2\x82z", 2, false},
                      SequenceCase{"\xe2\x82\xc0", 2, false},
                      // Four bytes: no overlong forms after F0, nothing past U+10FFFF after F4.
                      SequenceCase{"\xf0\x90\x80\x80", 4, true}, SequenceCase{"\xf0\x8f\xbf\xbf", 1, false},
                      SequenceCase{"\xf4\x8f\xbf\xbf", 4, true}, SequenceCase{"\xf4\x90\x80\x80", 1, false},
                      SequenceCase{"\xf1\x80\x80\x80", 4, true}, SequenceCase{"\xf0\x9f\x98", 3, false},
                      SequenceCase{"\xf0\x9f\x98z", 3, false}, SequenceCase{"\xf0\x9f", 2, false},
                      // A whole sequence ends where it ends, whatever follows.
                      SequenceCase{"\xf0\x9f\x98\x80\x80", 4, true}, SequenceCase{"\xc3\xa9\xa9", 2, true}));

}  // namespace
}  // namespace velkan::test
