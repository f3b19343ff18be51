// velkan-json --sql-schema's statements: their framing, the quoting of
// identifiers and which table names are taken. That the columns are the
// CSV's, and that SQLite imports the CSV into them as numbers, is checked
// with sqlite3 over a whole fleet in tests/csv/.
#include <gtest/gtest.h>

#include <string>

#include "writers/output_buffer.h"
#include "writers/sql_schema.h"

namespace velkan::test {
namespace {

std::string schema(std::string_view table, bool descriptions) {
    std::string text;
    {
        OutputBuffer out(text);
        write_sql_schema(out, table, descriptions);
        out.flush();
    }
    return text;
}

bool starts_with(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }
bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(SqlSchema, ATableOfTheColumnsThenATriggerThatMakesEmptyNumbersNull) {
    for (const bool descriptions : {false, true}) {
        const std::string text = schema("drives", descriptions);
        EXPECT_TRUE(starts_with(text, "CREATE TABLE \"drives\" (\n"
                                      "  \"file\" TEXT,\n"
                                      "  \"bytes_read\" INTEGER,\n"
                                      "  \"activity_led_polarity\" INTEGER,\n"))
            << text;
        EXPECT_EQ(text.find("\"activity_led_polarity_text\" TEXT,\n") != std::string::npos, descriptions);
        // The table ends with the SMART entries; the trigger follows, over
        // the numbers alone.
        const std::string trigger =
            "  \"smart_29\" TEXT\n"
            ");\n"
            "CREATE TRIGGER \"drives_empty_cells\" AFTER INSERT ON \"drives\" BEGIN\n"
            "  UPDATE \"drives\" SET\n"
            "    \"bytes_read\" = NULLIF(\"bytes_read\", ''),\n"
            "    \"activity_led_polarity\" = NULLIF(\"activity_led_polarity\", ''),\n";
        EXPECT_NE(text.find(trigger), std::string::npos) << text;
        EXPECT_TRUE(ends_with(text, "    \"eol_threshold_2_behavior\" = NULLIF(\"eol_threshold_2_behavior\", '')\n"
                                    "  WHERE rowid = NEW.rowid;\n"
                                    "END;\n"))
            << text;
        EXPECT_EQ(text.find("smart_00\" ="), std::string::npos);
        EXPECT_EQ(text.find("_text\" ="), std::string::npos);
        EXPECT_EQ(text.find("\"file\" ="), std::string::npos);
    }
}

TEST(SqlSchema, AQuoteInANameIsDoubled) {
    const std::string text = schema("a\"b", false);
    EXPECT_TRUE(starts_with(text, "CREATE TABLE \"a\"\"b\" (\n")) << text;
    EXPECT_NE(text.find("CREATE TRIGGER \"a\"\"b_empty_cells\" AFTER INSERT ON \"a\"\"b\" BEGIN\n"
                        "  UPDATE \"a\"\"b\" SET\n"),
              std::string::npos)
        << text;
}

TEST(SqlSchema, TableNames) {
    struct Case {
        const char* name;
        bool valid;
    };
    for (const Case& c : {Case{"drives", true}, Case{"Fleet_2027", true}, Case{"_x", true}, Case{"x", true},
                          Case{"sqlite", true}, Case{"sqlitex", true}, Case{"sqlite1_x", true},
                          Case{"", false}, Case{"2drives", false}, Case{"my table", false},
                          Case{"a-b", false}, Case{"a\"b", false}, Case{"x;DROP", false},
                          Case{"main.drives", false}, Case{"\xc3\xa4", false}, Case{"a\nb", false},
                          Case{"sqlite_", false}, Case{"sqlite_x", false}, Case{"SQLite_Master", false}})
        EXPECT_EQ(valid_sql_table_name(c.name), c.valid) << c.name;
}

}  // namespace
}  // namespace velkan::test
