// Values and SMART entries as the text outputs show them: the same text
// whether appended to a string or put into an output buffer, and never more
// than the room a value is said to take, whatever its number and however
// long its description.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "writers/value_text.h"

namespace velkan::test {
namespace {

TEST(ValueText, IsTheReportsTextInEveryForm) {
    const std::string longest(kMaxDescription, 'd');
    const Description blink{1, "500ms"};
    const Description closing{2, "Enabled", Wrap::ClosingOnly};
    const Description widest{3, longest};
    const std::string longer(2 * kMaxDescription, 'e');
    const Description wider{4, longer};
    struct Case {
        std::int32_t value;
        const Description* description;
        std::string expected;
    };
    const Case cases[] = {
        {0, nullptr, "0"},
        {150, nullptr, "150"},
        {-1, nullptr, "-1"},  // a 32-bit word with every bit set
        {INT32_MIN, nullptr, "-2147483648"},
        {1, &blink, "1 (500ms)"},
        {2, &closing, "2 (Enabled)"},  // parentheses here, whatever the report's line does
        {INT32_MIN, &widest, "-2147483648 (" + longest + ")"},
        {INT32_MIN, &wider, "-2147483648 (" + longer + ")"},  // longer than a table allows
    };
    for (const Case& c : cases) {
        std::string appended = "x";
        append_value(appended, c.value, c.description);
        EXPECT_EQ(appended, "x" + c.expected);

        // Memory of exactly the room the value takes: all of it fits.
        std::string memory(value_room(c.description), '\0');
        OutputBuffer fixed;
        fixed.start(-1, memory.data(), memory.size());
        put_value(fixed, c.value, c.description);
        EXPECT_EQ(fixed.error(), 0) << c.expected;
        EXPECT_EQ(fixed.since(0), c.expected);

        std::string text = "y";
        {
            OutputBuffer into(text);
            put_value(into, c.value, c.description);
        }
        EXPECT_EQ(text, "y" + c.expected);
    }
}

TEST(ValueText, SmartEntriesAndBytes) {
    std::string out;
    append_entry(out, SmartAttribute{7, 0xF1, 0x0C, 0, 0x32});
    out.push_back('|');
    append_entry(out, SmartAttribute{29, 0xFF, 0x00, 255, 0x0A});
    out.push_back('|');
    append_entry(out, std::nullopt);
    out.push_back('|');
    append_hex_byte(out, 0x00);
    append_hex_byte(out, 0xAB);
    EXPECT_EQ(out, "0xf1 0x0c 0 0x32|0xff 0x00 255 0x0a|empty|0x000xab");
}

}  // namespace
}  // namespace velkan::test
