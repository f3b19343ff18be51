// The token-by-token JSON reader says of every text what the reader of
// whole values (set/json_read.h) says: the same texts read, the same
// refused with the same place and reason, the same strings decoded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "set/json_read.h"
#include "tests/support.h"
#include "writers/json_scan.h"

namespace velkan::test {
namespace {

// Every token of the text: "" when it is JSON, else the error.
std::string scanned(const std::string& text) {
    JsonScanner scan(text);
    for (;;) {
        const JsonScanner::Token t = scan.next();
        if (t == JsonScanner::Token::End) return "";
        if (t == JsonScanner::Token::Error) return scan.error();
    }
}

std::string parsed(const std::string& text) {
    const JsonParse p = parse_json(text);
    return p.ok ? "" : p.error;
}

TEST(JsonScan, ReadsAndRefusesAsTheValueReaderDoes) {
    std::vector<std::string> texts = {
        "", "   ", "{", "[1", "[1,]", "[1 2]", R"({"a" 1})", R"({"a": 1 "b": 2})", "{1: 2}", R"({"a": 1,})",
        "01", "[] []", "-", "-x", "1.", "1e+", "+1", "tru", "nul", "'a'", R"("abc)", "\"a\tb\"", R"("\x")",
        R"("\u12")", "{\n  \"a\": x\n}", std::string(65, '['), std::string(64, '[') + std::string(64, ']'),
        "\"\xff\"", "\"ab\x80\"", "\"\xc0\xaf\"", "\"\xe0\x9f\xbf\"", "\"\xed\xa0\x80\"", "\"\xf4\x90\x80\x80\"",
        "\"\xe2\x82\"", "\"\xf0\x9f\x98", "{\"\xe9\": 1}", "true", "false", "null", "-0", "1.5e-3", "[1,[2,{}],[]]",
        R"( {"a": [1, [], {}], "b": {"c": null}, "a": "last"} )", "{}", "[]", "{\"a\":}", "[,]", "{\"a\":1}}",
        "[1]]", "\"\\ud83d\\ude00\"", "{\"a\":[}", "[{]",
    };
    for (const ImageInput& input : varied_inputs()) {
        if (texts.size() > 200) break;
        texts.push_back(document_of(input.bytes, input.file));
    }
    for (const std::string& text : texts) EXPECT_EQ(scanned(text), parsed(text)) << text;
}

TEST(JsonScan, StringsNumbersAndSkippedValues) {
    for (const char* s : {R"("")", R"("a\"b\\c\/d\b\f\n\r\t")", R"("\u0041\u00e9\u20AC")", R"("\ud83d\ude00")",
                                 R"("\ud800x")", R"("\ud800\u0041")", R"("\udc00\udc00")", R"("\udbff\udfff")",
                                 R"("\ud800\ue000")", "\"\xc3\xa9 \xf4\x8f\xbf\xbf\"", R"("plain")"}) {
        JsonScanner scan(s);
        ASSERT_EQ(scan.next(), JsonScanner::Token::String) << s;
        EXPECT_EQ(scan.escaped() ? scan.decoded() : std::string(scan.written()), parse_json(s).value.string()) << s;
    }
    JsonScanner scan(R"({"skip": [1, {"x": [2]}, 3], "n": 4294967295, "m": -0, "f": 1.0, "big": 18446744073709551616})");
    ASSERT_EQ(scan.next(), JsonScanner::Token::BeginObject);
    ASSERT_EQ(scan.next(), JsonScanner::Token::Name);
    EXPECT_TRUE(scan.is("skip"));
    EXPECT_TRUE(scan.skip_value(scan.next()));
    std::uint64_t n = 0;
    ASSERT_EQ(scan.next(), JsonScanner::Token::Name);
    EXPECT_TRUE(scan.is("n"));
    ASSERT_EQ(scan.next(), JsonScanner::Token::Number);
    EXPECT_TRUE(scan.unsigned_up_to(0xFFFFFFFFu, n));
    EXPECT_EQ(n, 0xFFFFFFFFu);
    EXPECT_FALSE(scan.unsigned_up_to(0xFFFFFFFEu, n));
    for (const char* name : {"m", "f", "big"}) {
        ASSERT_EQ(scan.next(), JsonScanner::Token::Name);
        EXPECT_TRUE(scan.is(name));
        ASSERT_EQ(scan.next(), JsonScanner::Token::Number);
        EXPECT_EQ(scan.unsigned_up_to(UINT64_MAX, n), std::string(name) == "m") << name;
    }
    EXPECT_EQ(scan.next(), JsonScanner::Token::EndObject);
    EXPECT_EQ(scan.next(), JsonScanner::Token::End);
}

}  // namespace
}  // namespace velkan::test
