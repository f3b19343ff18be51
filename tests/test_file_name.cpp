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

void PrintTo(const NameCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.name); }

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
                      NameCase{"\x80", "\\x80"},
                      // C1 controls, U+0080 to U+009F, by their bytes; U+00A0 past them is kept.
                      NameCase{"\xc2\x80", "\\xc2\\x80"}, NameCase{"csi\xc2\x9b""31m", "csi\\xc2\\x9b31m"},
                      NameCase{"\xc2\x9f", "\\xc2\\x9f"}, NameCase{"\xc2\xa0", "\xc2\xa0"},
                      // A stray continuation byte after a whole character, and after a C1 control.
                      NameCase{"\xf0\x90\x80\x80\x80\xbf", "\xf0\x90\x80\x80\\x80\\xbf"},
                      NameCase{"\xc2\x9b\x9b", "\\xc2\\x9b\\x9b"}));

// Shown in parts of any room, a name comes out as it does whole: each part
// ends between two characters or escapes, never inside a character (which
// would then show as escaped bytes) or an escape, and takes at least one.
TEST(FileNameShownInParts, EveryRoomGivesTheWholeName) {
    const std::string names[] = {
        "plain",
        "\xf0\x90\x80\x80\x80\x80\x80\x80z",      // a whole character, then stray continuation bytes
        "\xe2\x82\xac\xc2\x9b\xc2\xa0\x1b\\\n",  // kept, C1, kept, C escapes
        "\xe2\x82z\xf0\x9f\x98\xff\x01\x7f\xc3",  // cut short, invalid, at the end
    };
    for (const std::string& name : names) {
        const std::string whole = shown_name(name);
        for (std::size_t room = kShownNameGrowth; room <= whole.size() + 1; ++room) {
            std::string parts;
            for (std::string_view rest = name; !rest.empty();) {
                std::string part(room, '\0');
                const ShownPart p = write_shown_part(part.data(), room, rest);
                ASSERT_GT(p.shown, 0u) << room;
                ASSERT_LE(static_cast<std::size_t>(p.end - part.data()), room);
                parts.append(part.data(), p.end);
                rest.remove_prefix(p.shown);
            }
            EXPECT_EQ(parts, whole) << shown_name(name) << " in parts of " << room;
        }
    }
}

// Messages print long names in parts too.
TEST(FileNamePrinted, LongNamesShowAsTheyDoWhole) {
    for (std::size_t before = 1018; before <= 1026; ++before) {
        for (const std::string after : {"\x1b", "\x80\x80\x80\x80", "\xc2\x9b"}) {
            const std::string name = std::string(before, 'a') + "\xf0\x9f\x98\x80" + after +
                                     std::string(3000, 'b') + std::string(1500, '\x01') + "\xc3\xa9";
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
}

}  // namespace
}  // namespace velkan::test
