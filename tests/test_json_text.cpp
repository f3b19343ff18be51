// The JSON text pieces: escaping, and any bytes at all giving valid UTF-8.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "writers/json_text.h"

namespace velkan::test {
namespace {

std::string as_json_string(std::string_view text) {
    std::string out;
    append_json_string(out, text);
    return out;
}

struct StringCase {
    const char* name;
    std::string text;
    std::string json;  // without the quotes
};

void PrintTo(const StringCase& c, std::ostream* os) { *os << c.name; }

class JsonString : public ::testing::TestWithParam<StringCase> {};

TEST_P(JsonString, IsQuotedAndEscaped) {
    EXPECT_EQ(as_json_string(GetParam().text), "\"" + GetParam().json + "\"");
}

const std::string kFffd = "\xEF\xBF\xBD";

INSTANTIATE_TEST_SUITE_P(
    Texts, JsonString,
    ::testing::Values(
        StringCase{"Empty", "", ""},
        StringCase{"Plain", "Led Settings / Sensor 1", "Led Settings / Sensor 1"},
        StringCase{"QuoteAndBackslash", "a\"b\\c", "a\\\"b\\\\c"},
        StringCase{"ShortEscapes", "\b\f\n\r\t", "\\b\\f\\n\\r\\t"},
        StringCase{"OtherControls", std::string("\0\x01\x1f", 3), "\\u0000\\u0001\\u001f"},
        StringCase{"DeleteAndSlash", "\x7f/", "\x7f/"},
        // Valid UTF-8 of every length stays as it is: e-acute, euro, U+10FFFF.
        StringCase{"ValidMultibyte", "\xC3\xA9\xE2\x82\xAC\xF4\x8F\xBF\xBF",
                   "\xC3\xA9\xE2\x82\xAC\xF4\x8F\xBF\xBF"},
        StringCase{"LoneContinuation", "a\x80z", "a" + kFffd + "z"},
        StringCase{"TwoContinuations", "\x80\xBF", kFffd + kFffd},
        StringCase{"ByteThatNeverLeads", "\xC0\xC1\xF5\xFF", kFffd + kFffd + kFffd + kFffd},
        // A truncated sequence is one replacement; the byte that cut it short is its own.
        StringCase{"TruncatedThenAscii", "\xE2\x82z", kFffd + "z"},
        StringCase{"TruncatedAtEnd", "a\xF0\x9F\x98", "a" + kFffd},
        StringCase{"TruncatedThenLead", "\xE2\xC3\xA9", kFffd + "\xC3\xA9"},
        StringCase{"OverlongThree", "\xE0\x80\x80", kFffd + kFffd + kFffd},
        StringCase{"Surrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd},
        StringCase{"AboveMaximum", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
        StringCase{"OverlongFour", "\xF0\x80\x80\x80", kFffd + kFffd + kFffd + kFffd},
        StringCase{"LastBeforeSurrogates", "\xED\x9F\xBF", "\xED\x9F\xBF"}),
    [](const auto& info) { return std::string(info.param.name); });

// Plain text is taken eight bytes at a time, and its last few bytes with the
// eight that end it: a byte to escape, or a sequence to keep or replace, is
// found wherever it stands among the plain ones, and nothing around it is
// lost or doubled.
TEST(JsonString, SpecialBytesAnywhereAmongPlainOnes) {
    const struct {
        std::string text, json;
    } specials[] = {{"\"", "\\\""}, {"\\", "\\\\"}, {"\n", "\\n"}, {"\x01", "\\u0001"}, {"\x1F", "\\u001f"},
                    {"\xC3\xA9", "\xC3\xA9"}, {"\xE2\x82\xAC", "\xE2\x82\xAC"}, {"\xFF", kFffd}};
    for (const auto& special : specials) {
        for (std::size_t before = 0; before <= 20; ++before) {
            for (std::size_t after = 0; after <= 20; ++after) {
                std::string text, json;
                for (std::size_t i = 0; i < before; ++i) text += static_cast<char>('a' + i % 26);
                json = text;
                text += special.text;
                json += special.json;
                for (std::size_t i = 0; i < after; ++i) {
                    text += static_cast<char>('A' + i % 26);
                    json += static_cast<char>('A' + i % 26);
                }
                ASSERT_EQ(as_json_string(text), "\"" + json + "\"")
                    << before << " plain bytes, then " << special.json << ", then " << after;
            }
        }
    }
}

TEST(JsonText, NumbersAtTheEdges) {
    std::string out;
    for (const std::int64_t n : {std::int64_t{0}, std::int64_t{-3198288}, std::numeric_limits<std::int64_t>::min(),
                                 std::int64_t{4294967295}}) {
        append_json_number(out, n);
        out.push_back(' ');
    }
    EXPECT_EQ(out, "0 -3198288 -9223372036854775808 4294967295 ");
}

}  // namespace
}  // namespace velkan::test
