// The JSON reader: values of every kind, every way a text is refused with
// where and why, and velkan-json's documents read as an independent parser
// reads them.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "model/load.h"
#include "set/json_read.h"
#include "tests/support.h"
#include "writers/json_report.h"

namespace velkan::test {
namespace {

// The values refer to the text, which must outlive them: literals do.
JsonValue parsed(std::string_view text) {
    const JsonParse p = parse_json(text);
    // A refused text fails the test here, but the function still returns p.value, so the caller's
    // own checks may fail after it.
    EXPECT_TRUE(p.ok) << text << ": " << p.error;
    return p.value;
}

TEST(JsonRead, Literals) {
    EXPECT_EQ(parsed("null").type(), JsonValue::Type::Null);
    const JsonValue t = parsed(" true ");
    EXPECT_EQ(t.type(), JsonValue::Type::Boolean);
    EXPECT_TRUE(t.boolean());
    EXPECT_EQ(t.text(), "true");
    const JsonValue f = parsed("\n\tfalse\r\n");
    EXPECT_EQ(f.type(), JsonValue::Type::Boolean);
    EXPECT_FALSE(f.boolean());
}

// The negative and magnitude fields matter only where integer is true; the other cases leave them
// at their defaults.
struct NumberCase {
    std::string text;
    bool integer;
    bool negative = false;
    std::uint64_t magnitude = 0;
};

TEST(JsonRead, Numbers) {
    for (const NumberCase& c : {NumberCase{"0", true, false, 0}, NumberCase{"-0", true, true, 0},
                                NumberCase{"4294967295", true, false, 4294967295u},
                                NumberCase{"-2147483648", true, true, 2147483648u},
                                NumberCase{"18446744073709551615", true, false, UINT64_MAX},
                                NumberCase{"18446744073709551616", false}, NumberCase{"1.5", false},
                                NumberCase{"1.0", false}, NumberCase{"2e3", false}, NumberCase{"-1E-2", false}}) {
        const JsonValue v = parsed(c.text);
        EXPECT_EQ(v.type(), JsonValue::Type::Number) << c.text;
        EXPECT_EQ(v.integer(), c.integer) << c.text;
        EXPECT_EQ(v.text(), c.text);
        if (c.integer) {
            EXPECT_EQ(v.negative(), c.negative) << c.text;
            EXPECT_EQ(v.magnitude(), c.magnitude) << c.text;
        }
    }
    EXPECT_TRUE(parsed("255").is_unsigned_up_to(255));
    EXPECT_FALSE(parsed("256").is_unsigned_up_to(255));
    EXPECT_FALSE(parsed("-1").is_unsigned_up_to(255));
    EXPECT_TRUE(parsed("-0").is_unsigned_up_to(255));
    EXPECT_FALSE(parsed("1.0").is_unsigned_up_to(255));
    EXPECT_FALSE(parsed("\"1\"").is_unsigned_up_to(255));
}

TEST(JsonRead, Strings) {
    EXPECT_EQ(parsed(R"("")").string(), "");
    EXPECT_EQ(parsed(R"("a\"b\\c\/d\b\f\n\r\t")").string(), "a\"b\\c/d\b\f\n\r\t");
    EXPECT_EQ(parsed(R"("\u0041\u00e9\u20AC")").string(), "A\xc3\xa9\xe2\x82\xac");
    EXPECT_EQ(parsed(R"("\ud83d\ude00")").string(), "\xf0\x9f\x98\x80");
    // A surrogate that is not half of a pair is U+FFFD.
    EXPECT_EQ(parsed(R"("\ud800x")").string(), "\xef\xbf\xbdx");
    EXPECT_EQ(parsed(R"("\ud800\u0041")").string(), "\xef\xbf\xbd" "A");
    EXPECT_EQ(parsed(R"("\udc00")").string(), "\xef\xbf\xbd");
    // The bounds of a pair's halves, and of each length of UTF-8.
    EXPECT_EQ(parsed(R"("\udc00\udc00")").string(), "\xef\xbf\xbd\xef\xbf\xbd");
    EXPECT_EQ(parsed(R"("\udbff\udfff")").string(), "\xf4\x8f\xbf\xbf");
    EXPECT_EQ(parsed(R"("\ud800\ue000")").string(), "\xef\xbf\xbd\xee\x80\x80");
    EXPECT_EQ(parsed(R"("\u007f\u0080\u07ff\u0800\uffff")").string(), "\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf");
    // UTF-8 is kept as it is, up to the last code point.
    EXPECT_EQ(parsed("\"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf\"").string(),
              "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf");
    EXPECT_EQ(parsed(R"("x\"y")").text(), R"("x\"y")");
}

TEST(JsonRead, ArraysAndObjects) {
    const JsonValue v = parsed(R"( {"a": [1, [], {}], "b": {"c": null}, "a": "last"} )");
    ASSERT_TRUE(v.is_object());
    const std::vector<JsonMember> members(v.members().begin(), v.members().end());
    ASSERT_EQ(v.members().size(), 3u);
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[0].name, "a");
    EXPECT_EQ(members[1].name, "b");
    EXPECT_EQ(members[2].name, "a");
    ASSERT_TRUE(members[0].value.is_array());
    const std::vector<JsonValue> items(members[0].value.items().begin(), members[0].value.items().end());
    ASSERT_EQ(members[0].value.items().size(), 3u);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].magnitude(), 1u);
    EXPECT_TRUE(items[1].is_array());
    EXPECT_TRUE(items[1].items().empty());
    EXPECT_TRUE(items[2].is_object());
    EXPECT_TRUE(items[2].members().empty());
    EXPECT_EQ(members[0].value.text(), "[1, [], {}]");
    EXPECT_EQ(members[1].value.text(), R"({"c": null})");
    // Of two members with one name, the last counts.
    ASSERT_TRUE(v.find("a"));
    EXPECT_EQ(v.find("a")->string(), "last");
    ASSERT_TRUE(v.find("b"));
    ASSERT_TRUE(v.find("b")->find("c"));
    EXPECT_EQ(v.find("b")->find("c")->type(), JsonValue::Type::Null);
    EXPECT_FALSE(v.find("d"));
    EXPECT_FALSE(v.find("b")->find("a"));
    EXPECT_FALSE(items[0].find("a"));
    EXPECT_EQ(parsed("[]").items().size(), 0u);
    // What a value is not, it has none of.
    EXPECT_TRUE(v.items().empty());
    EXPECT_TRUE(members[0].value.members().empty());
    EXPECT_EQ(v.find("a")->magnitude(), 0u);
    EXPECT_EQ(items[0].string(), "");
}

// A member's name is matched as it decodes, escaped or not.
TEST(JsonRead, FindsAMemberByItsDecodedName) {
    const JsonValue v = parsed(R"({"a\u0062": 1, "a\"b": 2, "\u00e9": 3, "ab\\": 4, "a": {"ab": 5}})");
    for (const auto& [name, value] : {std::pair<std::string, std::uint64_t>{"ab", 1}, {"a\"b", 2},
                                      {"\xc3\xa9", 3}, {"ab\\", 4}}) {
        ASSERT_TRUE(v.find(name)) << name;
        EXPECT_EQ(v.find(name)->magnitude(), value) << name;
    }
    EXPECT_FALSE(v.find("a\\u0062"));
    EXPECT_FALSE(v.find("b"));
    EXPECT_EQ(v.find("a")->find("ab")->magnitude(), 5u);
}

// A text too long for the lengths values are read with is refused before
// any of it is read: the pages behind the view are never touched.
TEST(JsonRead, RefusesATextOfMoreThanItsLargestSize) {
    const std::size_t length = kMaxJsonText + 1;
    void* pages = mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    const JsonParse p = parse_json(std::string_view(static_cast<const char*>(pages), length));
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.error, "the text is longer than 512 MiB");
    munmap(pages, length);
}

struct Refusal {
    std::string text;
    std::string error;
};

TEST(JsonRead, SaysWhereAndWhyATextIsNotJson) {
    const std::string deep(65, '[');
    const std::string deep_enough = std::string(64, '[') + std::string(64, ']');
    EXPECT_TRUE(parse_json(deep_enough).ok);
    for (const Refusal& c : {
             Refusal{"", "line 1, column 1: unexpected end of the text"},
             Refusal{"   ", "line 1, column 4: unexpected end of the text"},
             Refusal{"{", "line 1, column 2: unexpected end of the text"},
             Refusal{"[1", "line 1, column 3: unexpected end of the text"},
             Refusal{"[1,]", "line 1, column 4: not a value"},
             Refusal{"[1 2]", "line 1, column 4: expected ',' or ']'"},
             Refusal{R"({"a" 1})", "line 1, column 6: expected ':'"},
             Refusal{R"({"a": 1 "b": 2})", "line 1, column 9: expected ',' or '}'"},
             Refusal{"{1: 2}", "line 1, column 2: expected a member's name"},
             Refusal{R"({"a": 1,})", "line 1, column 9: expected a member's name"},
             Refusal{"01", "line 1, column 2: text after the value"},
             Refusal{"[] []", "line 1, column 4: text after the value"},
             Refusal{"-", "line 1, column 2: a number without digits"},
             Refusal{"-x", "line 1, column 2: a number without digits"},
             Refusal{"1.", "line 1, column 3: a number without digits after its point"},
             Refusal{"1e+", "line 1, column 4: a number without digits in its exponent"},
             Refusal{"+1", "line 1, column 1: not a value"},
             Refusal{"tru", "line 1, column 1: not a value"},
             Refusal{"nul", "line 1, column 1: not a value"},
             Refusal{"'a'", "line 1, column 1: not a value"},
             Refusal{R"("abc)", "line 1, column 5: a string without its closing quote"},
             Refusal{"\"a\tb\"", "line 1, column 3: a control character in a string"},
             Refusal{R"("\x")", "line 1, column 3: an unknown escape in a string"},
             Refusal{R"("\u12")", "line 1, column 6: \\u without four hex digits"},
             Refusal{"{\n  \"a\": x\n}", "line 2, column 8: not a value"},
             Refusal{"{\"a\":}", "line 1, column 6: not a value"},
             Refusal{"[,]", "line 1, column 2: not a value"},
             Refusal{"{\"a\":1}}", "line 1, column 8: text after the value"},
             Refusal{"[1]]", "line 1, column 4: text after the value"},
             Refusal{"{\"a\":[}", "line 1, column 7: not a value"},
             Refusal{"[{]", "line 1, column 3: expected a member's name"},
             Refusal{deep, "line 1, column 65: nested too deeply"},
             // Text that is not UTF-8, where it starts: a byte that no
             // sequence begins with, a stray continuation, overlong forms,
             // surrogates, past U+10FFFF, and sequences cut short.
             Refusal{"\"\xff\"", "line 1, column 2: text that is not UTF-8"},
             Refusal{"\"ab\x80\"", "line 1, column 4: text that is not UTF-8"},
             Refusal{"\"\xc0\xaf\"", "line 1, column 2: text that is not UTF-8"},
             Refusal{"\"\xc1\xbf\"", "line 1, column 2: text that is not UTF-8"},
             Refusal{"\"\xe0\x9f\xbf\"", "line 1, column 2: text that is not UTF-8"},
             Refusal{"\"\xf0\x8f\xbf\xbf\"", "line 1, column 2: text that is not UTF-8"},
             Refusal{"\"\xed\xa0\x80\"", "line 1, column 2: text that is not UTF-8"},
             Refusal{"\"\xf4\x90\x80\x80\"", "line 1, column 2: text that is not UTF-8"},
             Refusal{"\"\xf5\x80\x80\x80\"", "line 1, column 2: text that is not UTF-8"},
             Refusal{"\"\xe2\x82\"", "line 1, column 2: text that is not UTF-8"},
             Refusal{"\"\xf0\x9f\x98", "line 1, column 2: text that is not UTF-8"},
             Refusal{"{\"\xe9\": 1}", "line 1, column 3: text that is not UTF-8"},
         }) {
        const JsonParse p = parse_json(c.text);
        EXPECT_FALSE(p.ok) << c.text;
        EXPECT_EQ(p.error, c.error) << c.text;
    }
}

// Every control character below 0x20 inside a string, a value's or a
// member's name, is refused where it stands; escaped, each is read.
TEST(JsonRead, EveryControlCharacterInAStringIsRefused) {
    for (unsigned c = 0; c < 0x20; ++c) {
        for (const std::string& around : {std::string("[\"ab#\"]"), std::string("{\"ab#\": 1}")}) {
            std::string text = around;
            text[text.find('#')] = static_cast<char>(c);
            const JsonParse p = parse_json(text);
            EXPECT_FALSE(p.ok) << c;
            EXPECT_EQ(p.error, "line 1, column 5: a control character in a string") << c;
        }
        char escaped[16];
        std::snprintf(escaped, sizeof escaped, "\"\\u%04x\"", c);
        const JsonParse p = parse_json(escaped);
        ASSERT_TRUE(p.ok) << escaped;
        EXPECT_EQ(p.value.string(), std::string(1, static_cast<char>(c))) << escaped;
    }
}

// The same value as an independent parser reads it.
void expect_same(const JsonValue& mine, const nlohmann::ordered_json& theirs, const std::string& where) {
    using Type = JsonValue::Type;
    switch (mine.type()) {
        case Type::Null: EXPECT_TRUE(theirs.is_null()) << where; break;
        case Type::Boolean: EXPECT_EQ(theirs, mine.boolean()) << where; break;
        case Type::String: EXPECT_EQ(theirs, mine.string()) << where; break;
        case Type::Number:
            ASSERT_TRUE(theirs.is_number_integer()) << where;
            EXPECT_EQ(theirs.get<std::int64_t>(),
                      mine.negative() ? -static_cast<std::int64_t>(mine.magnitude())
                                    : static_cast<std::int64_t>(mine.magnitude()))
                << where;
            break;
        case Type::Array: {
            ASSERT_TRUE(theirs.is_array()) << where;
            ASSERT_EQ(theirs.size(), mine.items().size()) << where;
            std::size_t i = 0;
            for (const JsonValue item : mine.items()) {
                expect_same(item, theirs[i], where + "[" + std::to_string(i) + "]");
                ++i;
            }
            EXPECT_EQ(i, theirs.size()) << where;
            break;
        }
        case Type::Object: {
            ASSERT_TRUE(theirs.is_object()) << where;
            ASSERT_EQ(theirs.size(), mine.members().size()) << where;
            auto it = theirs.begin();
            for (const JsonMember m : mine.members()) {
                ASSERT_NE(it, theirs.end()) << where;
                EXPECT_EQ(it.key(), m.name) << where;
                expect_same(m.value, it.value(), where + "." + it.key());
                ++it;
            }
            EXPECT_EQ(it, theirs.end()) << where;
            break;
        }
    }
}

// Texts of every kind, and the documents of the varied images, as an
// independent parser reads them.
TEST(JsonRead, ReadsTextsAsAnIndependentParserDoes) {
    std::vector<std::string> texts = {"true", "false", "null", "-0", "[1,[2,{}],[]]", "{}", "[]",
                                      R"( {"a": [1, [], {}], "b": {"c": null}, "a": "last"} )",
                                      R"("\ud83d\ude00")", std::string(64, '[') + std::string(64, ']')};
    for (const ImageInput& input : varied_inputs()) {
        if (texts.size() > 200) break;
        texts.push_back(document_of(input.bytes, input.file));
    }
    for (const std::string& text : texts) {
        const JsonParse mine = parse_json(text);
        ASSERT_TRUE(mine.ok) << text << ": " << mine.error;
        // Of two members with one name, that parser keeps the last in the
        // place of the first.
        if (text.find(R"("a": "last")") != std::string::npos) continue;
        expect_same(mine.value, nlohmann::ordered_json::parse(text), text.substr(0, 40));
    }
    EXPECT_EQ(parse_json("1.5e-3").value.text(), "1.5e-3");
}

TEST(JsonRead, ReadsVelkanJsonDocumentsAsAnIndependentParserDoes) {
    // The fixed seed gives the same images on every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int n = 0; n < 20; ++n) {
        std::vector<std::uint8_t> bytes(3584);
        for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
        // This byte selects the layout; a random value would seldom be 0, 1 or 2, so it is made to
        // cycle through them.
        bytes[1678] = static_cast<std::uint8_t>(n % 3);
        // A file name with quotes, a control character and bytes that are not UTF-8.
        const std::string file = "a \"b\"\\\x01\xff" + std::to_string(n) + ".bin";
        for (const auto layout : {JsonWriter::Layout::Indented, JsonWriter::Layout::Compact}) {
            // The text needs a name of its own because the values in mine refer to it until the
            // comparison ends.
            const std::string text = document_of(bytes, file, layout);
            const JsonParse mine = parse_json(text);
            // The reader refuses text that is not UTF-8, so passing here also shows that the 0xFF
            // byte of the file name did not reach the document as it was.
            ASSERT_TRUE(mine.ok) << mine.error;
            expect_same(mine.value, nlohmann::ordered_json::parse(text), "document");
        }
    }
}

}  // namespace
}  // namespace velkan::test
