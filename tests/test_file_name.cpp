// File names as text outputs and messages show them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "writers/file_name.h"

namespace velkan::test {
namespace {

using namespace std::string_literals;

struct NameCase {
    std::string name;
    std::string shown;
};

class FileName : public ::testing::TestWithParam<NameCase> {};

TEST_P(FileName, ShowsControlsAndInvalidBytesEscaped) {
    const NameCase& c = GetParam();
    EXPECT_EQ(shown_name(c.name), c.shown);
    EXPECT_EQ(shows_as_is(c.name), c.name == c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Names, FileName,
    ::testing::Values(NameCase{"", ""}, NameCase{"plain name-1.bin", "plain name-1.bin"},
                      NameCase{"a\\b", "a\\\\b"},
                      NameCase{"\a\b\t\n\v\f\r\x1b", "\\a\\b\\t\\n\\v\\f\\r\\e"},
                      NameCase{"\x01\x1f\x7f"s, "\\x01\\x1f\\x7f"},
                      NameCase{"nul\0in"s, "nul\\x00in"},
                      // Valid UTF-8 of every length is kept.
                      NameCase{"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
                      // Overlong, surrogate, past U+10FFFF, cut short, lone continuation.
                      NameCase{"\xc0\x80", "\\xc0\\x80"}, NameCase{"\xed\xa0\x80", "\\xed\\xa0\\x80"},
                      NameCase{"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
                      NameCase{"\xe2\x82", "\\xe2\\x82"}, NameCase{"\xe2\x82x", "\\xe2\\x82x"},
                      NameCase{"\x80", "\\x80"}));

// A long name is printed in steps; a step never ends inside a UTF-8
// sequence, which would then show as invalid bytes.
TEST(FileNamePrinted, LongNamesKeepTheirUtf8AcrossSteps) {
    for (std::size_t before = 1018; before <= 1026; ++before) {
        const std::string name = std::string(before, 'a') + "\xf0\x9f\x98\x80" + "\x1b" +
                                 std::string(3000, 'b') + "\xc3\xa9";
        std::FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        print_shown_name(out, name);
        std::rewind(out);
        std::string printed;
        for (int c; (c = std::fgetc(out)) != EOF;) printed.push_back(static_cast<char>(c));
        std::fclose(out);
        EXPECT_EQ(printed, shown_name(name)) << before;
    }
}

}  // namespace
}  // namespace velkan::test
