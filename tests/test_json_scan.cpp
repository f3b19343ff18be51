// The token-by-token JSON reader, which the values of set/json_read.h are
// made of (its texts and refusals are tested there): the tokens of every
// kind as written, a refusal as velkan-diff gives it (the byte and the
// reason), strings decoded, numbers and skipped values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "writers/json_scan.h"

namespace velkan::test {
namespace {

using Token = JsonScanner::Token;

TEST(JsonScan, TokensOfEveryKindAsWritten) {
    const std::string text = " {\"a\" : [1, \"x\\n\", true,false, null, {}, -1.5e3], \"b\":{\"c\":[]}}\n";
    const std::vector<std::pair<Token, std::string>> expected = {
        {Token::BeginObject, "{"}, {Token::Name, "\"a\""},      {Token::BeginArray, "["}, {Token::Number, "1"},
        {Token::String, "\"x\\n\""}, {Token::True, "true"},    {Token::False, "false"},  {Token::Null, "null"},
        {Token::BeginObject, "{"},   {Token::EndObject, "}"},  {Token::Number, "-1.5e3"}, {Token::EndArray, "]"},
        {Token::Name, "\"b\""},      {Token::BeginObject, "{"}, {Token::Name, "\"c\""},   {Token::BeginArray, "["},
        {Token::EndArray, "]"},      {Token::EndObject, "}"},  {Token::EndObject, "}"},
    };
    JsonScanner scan(text);
    for (const auto& [token, written] : expected) {
        ASSERT_EQ(scan.next(), token) << written;
        EXPECT_EQ(scan.token_text(), written);
        // Each token is a view of the text, where it stands.
        EXPECT_GE(scan.token_text().data(), text.data()) << written;
        EXPECT_LE(scan.token_text().data() + written.size(), text.data() + text.size()) << written;
    }
    EXPECT_EQ(scan.next(), Token::End);
    EXPECT_EQ(scan.next(), Token::End);
}

// Where the reading stopped, from 0, and why; every token after is Error.
TEST(JsonScan, SaysAtWhichByteAndWhyItStopped) {
    struct Case {
        std::string text;
        std::size_t at;
        const char* why;
    };
    for (const Case& c : {Case{"", 0, "unexpected end of the text"}, Case{"[1 2]", 3, "expected ',' or ']'"},
                          Case{"{\n\"a\" 1}", 6, "expected ':'"}, Case{"\"\xc0\xaf\"", 1, "text that is not UTF-8"},
                          Case{std::string(65, '['), 64, "nested too deeply"}}) {
        JsonScanner scan(c.text);
        Token t;
        while ((t = scan.next()) != Token::Error) ASSERT_NE(t, Token::End) << c.text;
        EXPECT_EQ(scan.stopped_at(), c.at) << c.text;
        EXPECT_STREQ(scan.reason(), c.why) << c.text;
        EXPECT_EQ(scan.next(), Token::Error);
        EXPECT_EQ(scan.stopped_at(), c.at) << c.text;
    }
    JsonScanner scan("{\n\"a\" 1}");
    while (scan.next() != Token::Error) {
    }
    EXPECT_EQ(scan.error(), "line 2, column 5: expected ':'");
}

TEST(JsonScan, StringsNumbersAndSkippedValues) {
    struct Decoded {
        const char* text;
        std::string decoded;
    };
    for (const Decoded& s : {Decoded{R"("")", ""}, Decoded{R"("a\"b\\c\/d\b\f\n\r\t")", "a\"b\\c/d\b\f\n\r\t"},
                             Decoded{R"("\u0041\u00e9\u20AC")", "A\xc3\xa9\xe2\x82\xac"},
                             Decoded{R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"}, Decoded{R"("\ud800x")", "\xef\xbf\xbdx"},
                             Decoded{R"("\ud800\u0041")", "\xef\xbf\xbd" "A"},
                             Decoded{R"("\udc00\udc00")", "\xef\xbf\xbd\xef\xbf\xbd"},
                             Decoded{R"("\udbff\udfff")", "\xf4\x8f\xbf\xbf"},
                             Decoded{R"("\ud800\ue000")", "\xef\xbf\xbd\xee\x80\x80"},
                             Decoded{"\"\xc3\xa9 \xf4\x8f\xbf\xbf\"", "\xc3\xa9 \xf4\x8f\xbf\xbf"},
                             Decoded{R"("plain")", "plain"}}) {
        JsonScanner scan(s.text);
        ASSERT_EQ(scan.next(), Token::String) << s.text;
        EXPECT_EQ(scan.escaped() ? scan.decoded() : std::string(scan.written()), s.decoded) << s.text;
        EXPECT_EQ(scan.decoded(), s.decoded) << s.text;
    }
    JsonScanner scan(R"({"skip": [1, {"x": [2]}, 3], "n": 4294967295, "m": -0, "f": 1.0, "big": 18446744073709551616})");
    ASSERT_EQ(scan.next(), Token::BeginObject);
    ASSERT_EQ(scan.next(), Token::Name);
    EXPECT_TRUE(scan.is("skip"));
    EXPECT_TRUE(scan.skip_value(scan.next()));
    std::uint64_t n = 0;
    ASSERT_EQ(scan.next(), Token::Name);
    EXPECT_TRUE(scan.is("n"));
    ASSERT_EQ(scan.next(), Token::Number);
    EXPECT_TRUE(scan.unsigned_up_to(0xFFFFFFFFu, n));
    EXPECT_EQ(n, 0xFFFFFFFFu);
    EXPECT_FALSE(scan.unsigned_up_to(0xFFFFFFFEu, n));
    for (const char* name : {"m", "f", "big"}) {
        ASSERT_EQ(scan.next(), Token::Name);
        EXPECT_TRUE(scan.is(name));
        ASSERT_EQ(scan.next(), Token::Number);
        EXPECT_EQ(scan.unsigned_up_to(UINT64_MAX, n), std::string(name) == "m") << name;
    }
    EXPECT_EQ(scan.next(), Token::EndObject);
    EXPECT_EQ(scan.next(), Token::End);
}

// A number's text: its sign, and its magnitude when it is an integer of
// 64 bits; text that is no number is no integer.
TEST(JsonScan, NumbersAsIntegers) {
    struct Case {
        const char* text;
        bool integer, negative;
        std::uint64_t magnitude;
    };
    for (const Case& c : {Case{"0", true, false, 0}, Case{"-0", true, true, 0}, Case{"-2147483648", true, true, 2147483648u},
                          Case{"18446744073709551615", true, false, UINT64_MAX},
                          Case{"18446744073709551616", false, false, 0}, Case{"1.0", false, false, 0},
                          Case{"2e3", false, false, 0}, Case{"-", false, true, 0}, Case{"", false, false, 0},
                          Case{"true", false, false, 0}, Case{"\"1\"", false, false, 0}}) {
        const JsonNumber n = json_number(c.text);
        EXPECT_EQ(n.integer, c.integer) << c.text;
        EXPECT_EQ(n.negative, c.negative) << c.text;
        EXPECT_EQ(n.magnitude, c.magnitude) << c.text;
    }
}

}  // namespace
}  // namespace velkan::test
