// Two directories' names matched up, and the pieces of their comparison's
// text and JSON, in memory.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "diff/directories.h"
#include "tests/support.h"

namespace velkan::test {
namespace {

using nlohmann::json;
using Names = std::vector<std::string>;

struct MatchCase {
    const char* name;
    Names a, b;
    Names both, only_a, only_b;
};

void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }

class MatchNames : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchNames, InByteOrder) {
    const MatchCase& c = GetParam();
    const MatchedNames m = match_names(c.a, c.b);
    EXPECT_EQ(m.both, c.both);
    EXPECT_EQ(m.only_a, c.only_a);
    EXPECT_EQ(m.only_b, c.only_b);
}

INSTANTIATE_TEST_SUITE_P(
    Directories, MatchNames,
    ::testing::Values(
        MatchCase{"BothEmpty", {}, {}, {}, {}, {}},
        MatchCase{"AllInBoth", {"y", "x"}, {"x", "y"}, {"x", "y"}, {}, {}},
        MatchCase{"OnlyOneSide", {"b", "a"}, {}, {}, {"a", "b"}, {}},
        MatchCase{"Interleaved", {"d", "a", "c"}, {"b", "c", "e"}, {"c"}, {"a", "d"}, {"b", "e"}},
        // Bytes compare unsigned, as the C locale sorts: UTF-8 after ASCII.
        MatchCase{"ByteOrder", {"\xc3\xa9.bin", "Z.bin", "a.bin"}, {"a.bin"}, {"a.bin"}, {"Z.bin", "\xc3\xa9.bin"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Directories, PathInAddsOneSlash) {
    EXPECT_EQ(path_in("a", "x.bin"), "a/x.bin");
    EXPECT_EQ(path_in("a/", "x.bin"), "a/x.bin");
    EXPECT_EQ(path_in("/", "x.bin"), "/x.bin");
}

TEST(Directories, TextIsEachDifferingPairThenOnlyInLines) {
    const CduImage a = image_with({{1542, 0x01}});
    const CduImage b = image_with({{1542, 0x03}});
    const ImageComparison differ(a, kImageSize, b, kImageSize);
    const ImageComparison same(a, kImageSize, a, kImageSize);
    const DirectoryText text("d1", "d2/");
    std::string out;
    text.add(same.comparison(), "same.bin", out);
    EXPECT_EQ(out, "");
    text.add(differ.comparison(), "x\tb.bin", out);
    MatchedNames names;
    names.only_a = {"old.bin"};
    names.only_b = {"new.bin", "\x1b[0m"};
    text.end(names, out);
    EXPECT_EQ(out,
              "--- d1/x\\tb.bin\n"
              "+++ d2/x\\tb.bin\n"
              "[Led Settings] Fault LED Polarity: 0 (Normal) -> 1 (Inverted)\n"
              "Only in d1: old.bin\n"
              "Only in d2/: new.bin\n"
              "Only in d2/: \\e[0m\n");
}

TEST(Directories, JsonHoldsEveryPairAndTheNamesOnlyOneHolds) {
    const CduImage a = image_with({{1542, 0x01}});
    const CduImage b = image_with({{1542, 0x03}});
    const ImageComparison differ(a, kImageSize, b, 2048);
    std::string text;
    JsonWriter out(text, JsonWriter::Layout::Indented);
    begin_directories_json(out, "d1", "d2");
    write_pair_json(out, differ.comparison(), "x.bin", "d1/x.bin", "d2/x.bin");
    MatchedNames names;
    names.only_b = {"new.bin"};
    end_directories_json(out, names);
    out.flush();
    const json doc = json::parse(text);
    EXPECT_EQ(doc["a"], json({{"directory", "d1"}}));
    ASSERT_EQ(doc["pairs"].size(), 1u);
    EXPECT_EQ(doc["pairs"][0]["name"], "x.bin");
    EXPECT_EQ(doc["pairs"][0]["b"], json({{"file", "d2/x.bin"}, {"bytes_read", 2048}}));
    EXPECT_EQ(doc["pairs"][0]["differences"][0]["key"], "fault_led_polarity");
    EXPECT_EQ(doc["only_in_a"], json::array());
    EXPECT_EQ(doc["only_in_b"], json({"new.bin"}));
}

}  // namespace
}  // namespace velkan::test
