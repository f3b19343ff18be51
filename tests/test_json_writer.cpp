// The JSON writer in its string form: nesting, separators and both layouts,
// the documents' names, escaping, and text longer than any one claim.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "writers/json_names.h"
#include "writers/json_writer.h"

namespace velkan::test {
namespace {

namespace names = json_names;

// One small document with every kind of value, nested objects and arrays,
// empty ones among them.
void write_sample(JsonWriter& out) {
    out.begin_object();
    out.key(names::kFormatVersion);
    out.number(kComparisonFormatVersion);
    out.key(names::kFile);
    out.string("a \"b\"\\\x01.bin");
    out.key(names::kImages);
    out.begin_array();
    out.begin_object();
    out.key("n");
    out.number(-2147483648);
    out.key("t");
    out.boolean(true);
    out.key("f");
    out.boolean(false);
    out.key(std::string_view("z"));
    out.null();
    out.end_object();
    out.begin_array();
    out.end_array();
    out.begin_object();
    out.end_object();
    out.plain_string("plain");
    out.end_array();
    out.end_object();
    out.end_document();
}

TEST(JsonWriter, WritesIntoAStringInEitherLayout) {
    std::string compact;
    {
        JsonWriter out(compact, JsonWriter::Layout::Compact);
        write_sample(out);
    }  // the string is complete once the writer is destroyed
    EXPECT_EQ(compact,
              "{\"format_version\":2,\"file\":\"a \\\"b\\\"\\\\\\u0001.bin\",\"images\":"
              "[{\"n\":-2147483648,\"t\":true,\"f\":false,\"z\":null},[],{},\"plain\"]}\n");

    std::string indented = "existing text\n";  // appended to
    JsonWriter out(indented, JsonWriter::Layout::Indented);
    write_sample(out);
    ASSERT_TRUE(out.flush());
    EXPECT_EQ(indented,
              "existing text\n"
              "{\n"
              "  \"format_version\": 2,\n"
              "  \"file\": \"a \\\"b\\\"\\\\\\u0001.bin\",\n"
              "  \"images\": [\n"
              "    {\n"
              "      \"n\": -2147483648,\n"
              "      \"t\": true,\n"
              "      \"f\": false,\n"
              "      \"z\": null\n"
              "    },\n"
              "    [],\n"
              "    {},\n"
              "    \"plain\"\n"
              "  ]\n"
              "}\n");
    // The same document as an independent parser reads it.
    EXPECT_EQ(nlohmann::json::parse(indented.substr(14)), nlohmann::json::parse(compact));
}

// A string far longer than any one claim, with escapes and multi-byte
// characters across the parts it is written in, comes through whole.
TEST(JsonWriter, LongStringsComeThroughWhole) {
    std::string text;
    for (int i = 0; i < 5000; ++i) text += i % 3 == 0 ? "\xC3\xA9" : i % 3 == 1 ? "\"" : "x";
    std::string document;
    JsonWriter out(document, JsonWriter::Layout::Compact);
    out.begin_array();
    out.string(text);
    out.end_array();
    ASSERT_TRUE(out.flush());
    EXPECT_EQ(nlohmann::json::parse(document)[0], text);
}

}  // namespace
}  // namespace velkan::test
