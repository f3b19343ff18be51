// velkan-json's CSV: the columns, each kind of cell, and the quoting of
// fields. Whole fleets against the JSON documents, read by Python's csv
// module and loaded into SQLite, are in tests/csv/.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "model/catalogue.h"
#include "model/report.h"
#include "tests/support.h"
#include "writers/csv_report.h"

namespace velkan::test {
namespace {

std::string csv_text(bool descriptions, const std::vector<std::pair<std::string, CduImage>>& rows) {
    std::string text;
    {
        OutputBuffer out(text);
        CsvReport report(out, descriptions);
        report.write_header();
        for (const auto& [file, image] : rows) report.write(file, kImageSize, image);
        out.flush();
    }
    return text;
}

// The fields of one line of CSV, unquoted: a field in double quotes may hold
// commas and doubled quotes.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            out.back() += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            out.emplace_back();
        } else {
            out.back() += c;
        }
    }
    return out;
}

// The header and the row of one image, cell by column name.
struct Table {
    std::vector<std::string> header;
    std::vector<std::string> row;

    const std::string& operator[](const std::string& column) const {
        for (std::size_t i = 0; i < header.size(); ++i)
            if (header[i] == column) return row.at(i);
        throw std::out_of_range("no column " + column);
    }
};

Table table_of(const CduImage& image, bool descriptions = false) {
    const std::vector<std::string> lines = split_lines(csv_text(descriptions, {{"image.bin", image}}));
    EXPECT_EQ(lines.size(), 2u);
    Table t{fields(lines.at(0)), fields(lines.at(1))};
    EXPECT_EQ(t.header.size(), t.row.size());
    return t;
}

CduImage image_in_layout(std::uint8_t layout) {
    return image_with({{kPmVersionField.offset, layout}});
}

// file, bytes_read, then every setting of every layout by its key in report
// order, as the golden listing of the catalogue has them (section, group,
// key, layouts), then the SMART entries.
TEST(CsvReport, HeaderNamesTheFileBytesReadAndEveryKeyInReportOrder) {
    std::vector<std::string> expected = {"file", "bytes_read"};
    std::istringstream listing(read_file(VELKAN_SOURCE_DIR "/tests/golden/keys.txt"));
    for (std::string section, group, key, layouts; listing >> section >> group >> key >> layouts;)
        expected.push_back(key);
    for (int i = 0; i < 30; ++i) expected.push_back((i < 10 ? "smart_0" : "smart_") + std::to_string(i));
    ASSERT_EQ(expected.size(), 2u + 106 + 30);
    EXPECT_EQ(table_of(CduImage{}).header, expected);
}

// With descriptions each enumerated setting's column is followed by its
// _text column; the numeric settings and the SMART entries have none.
TEST(CsvReport, DescriptionColumnsFollowEachEnumeratedSetting) {
    const std::vector<std::string> plain = table_of(CduImage{}).header;
    const std::vector<std::string> header = table_of(CduImage{}, true).header;
    std::vector<std::string> without_texts;
    for (std::size_t i = 0; i < header.size(); ++i) {
        const std::string& column = header[i];
        const bool is_text = column.size() > 5 && column.ends_with("_text") &&
                             find_setting(column.substr(0, column.size() - 5)) != nullptr;
        if (is_text) {
            EXPECT_EQ(header[i - 1] + "_text", column);
            continue;
        }
        without_texts.push_back(column);
        const CatalogueEntry* entry = find_setting(column);
        const bool enumerated = entry != nullptr && entry->setting->kind == Kind::Enumerated;
        EXPECT_EQ(i + 1 < header.size() && header[i + 1] == column + "_text", enumerated) << column;
    }
    EXPECT_EQ(without_texts, plain);
}

// A cell is empty where the image's layout does not print the setting: each
// layout's own settings, and neither's for a layout value that selects none.
TEST(CsvReport, SettingsOfAnotherLayoutAreEmpty) {
    const struct {
        std::uint8_t layout;
        bool ps1_support;        // layout 1's options
        bool devsleep_support;   // layout 1's DevSleep
        bool active_state_power_mode;  // layout 2's link power states
    } cases[] = {{0, false, false, false}, {1, true, true, false}, {2, false, false, true}, {9, false, false, false}};
    for (const auto& c : cases) {
        for (const bool descriptions : {false, true}) {
            const Table t = table_of(image_in_layout(c.layout), descriptions);
            EXPECT_EQ(t["power_management_version"], std::to_string(c.layout));
            EXPECT_EQ(t["ps1_support"].empty(), !c.ps1_support) << unsigned{c.layout};
            EXPECT_EQ(t["devsleep_support"].empty(), !c.devsleep_support) << unsigned{c.layout};
            EXPECT_EQ(t["active_state_power_mode"].empty(), !c.active_state_power_mode) << unsigned{c.layout};
            EXPECT_EQ(t["sensor_1_device_id"], "0");  // every layout prints the rest
            if (descriptions) {
                EXPECT_EQ(t["ps1_support_text"].empty(), !c.ps1_support) << unsigned{c.layout};
                EXPECT_EQ(t["active_state_power_mode_text"].empty(), !c.active_state_power_mode);
            }
        }
    }
}

// Values as the report prints them: bits of a byte, and 32-bit counts,
// negative from 2^31 on.
TEST(CsvReport, ValuesAreTheReportsNumbers) {
    const Field blink = find_setting("led_blink_rate")->setting->field;
    const unsigned count = find_setting("max_lba_count_512")->setting->field.offset;
    const struct {
        std::uint32_t word;
        const char* cell;
    } counts[] = {{0, "0"}, {500118192, "500118192"}, {0x7FFFFFFF, "2147483647"},
                  {0x80000000, "-2147483648"}, {0xFFFFFFFF, "-1"}};
    for (const auto& c : counts) {
        CduImage image = image_with({{blink.offset, static_cast<std::uint8_t>(3u << blink.low_bit | 0x0F)}});
        put_word(image, count, c.word);
        const Table t = table_of(image);
        EXPECT_EQ(t["max_lba_count_512"], c.cell);
        EXPECT_EQ(t["led_blink_rate"], "3");
    }
}

// Descriptions as the report prints them, quoted where they hold a comma,
// and empty for a value that has none.
TEST(CsvReport, DescriptionsStandBesideTheirValues) {
    const auto with = [](const char* key, unsigned value) {
        const Field f = find_setting(key)->setting->field;
        return image_with({{f.offset, static_cast<std::uint8_t>(value << f.low_bit)}});
    };
    const struct {
        CduImage image;
        std::string key;
        std::string cells;  // the value and its description, as the line holds them
    } cases[] = {
        {with("led_blink_rate", 1), "led_blink_rate", "1,500ms"},
        {with("led_blink_rate", 3), "led_blink_rate", "3,"},  // no description
        {with("sensor_1_mt1_behavior", 3), "sensor_1_mt1_behavior",
         "3,\"Temperature Threshold Event Log, Light Write Speed SATA Throttling\""},
        {with("sensor_2_device_id", 1), "sensor_2_device_id", "1,LM75 or TMP102"},
    };
    for (const auto& c : cases) {
        const std::string line = split_lines(csv_text(true, {{"image.bin", c.image}})).at(1);
        EXPECT_NE(line.find("," + c.cells + ","), std::string::npos) << c.key;
        const Table t = table_of(c.image, true);
        EXPECT_EQ((std::vector<std::string>{t[c.key], t[c.key + "_text"]}), fields(c.cells)) << c.key;
    }
}

// A SMART cell is the entry's four bytes as the comparisons show them, or
// "empty": an entry is defined when any of its bytes is not 0.
TEST(CsvReport, SmartCellsAreTheFourBytesOrEmpty) {
    const struct {
        unsigned index;
        std::uint8_t bytes[4];
        const char* cell;
    } cases[] = {
        {0, {0xC7, 0x0D, 0, 0x32}, "0xc7 0x0d 0 0x32"},
        {5, {0, 0, 0, 0x80}, "0x00 0x00 0 0x80"},
        {17, {0xFF, 0xFF, 255, 0xFF}, "0xff 0xff 255 0xff"},
        {29, {0, 0, 7, 0}, "0x00 0x00 7 0x00"},
        {12, {0, 0, 0, 0}, "empty"},
    };
    for (const auto& c : cases) {
        CduImage image{};
        for (unsigned b = 0; b < 4; ++b) image[kSmartTableOffset + c.index * kSmartEntrySize + b] = c.bytes[b];
        const Table t = table_of(image);
        const std::string column = (c.index < 10 ? "smart_0" : "smart_") + std::to_string(c.index);
        EXPECT_EQ(t[column], c.cell);
        EXPECT_EQ(t[c.index == 29 ? "smart_28" : "smart_29"], "empty");
    }
}

// File names are quoted as RFC 4180 has it and need nothing more: their
// bytes, UTF-8 or not, are written as they are.
TEST(CsvReport, FieldsAreQuotedWhereTheyNeedIt) {
    const struct {
        std::string field;
        std::string written;
    } cases[] = {
        {"drive.bin", "drive.bin"},
        {"bay 2/drive 7.bin", "bay 2/drive 7.bin"},
        {"a,b.bin", "\"a,b.bin\""},
        {"say \"hi\".bin", "\"say \"\"hi\"\".bin\""},
        {"\"", "\"\"\"\""},
        {"two\nlines.bin", "\"two\nlines.bin\""},
        {"cr\r.bin", "\"cr\r.bin\""},
        {"\xff\xfe\\\t.bin", "\xff\xfe\\\t.bin"},
        {"", ""},
        {std::string(70000, 'x') + ",", "\"" + std::string(70000, 'x') + ",\""},
    };
    for (const auto& c : cases) {
        std::string text;
        {
            OutputBuffer out(text);
            write_csv_field(out, c.field);
        }
        EXPECT_EQ(text, c.written);
        // The same as the file of a row, before the row's other cells.
        const std::string row = csv_text(false, {{c.field, CduImage{}}});
        EXPECT_EQ(row.substr(row.find('\n') + 1, c.written.size() + 1), c.written + ",");
    }
}

// Every row of many images has all its cells, however the buffer is
// written out; no image is left out.
TEST(CsvReport, EveryRowHasEveryCell) {
    std::vector<std::pair<std::string, CduImage>> rows;
    for (unsigned i = 0; i < 600; ++i) {
        CduImage image{};
        for (unsigned at = 0; at < kImageSize; ++at) image[at] = static_cast<std::uint8_t>(at * 7 + i * 13);
        image[kPmVersionField.offset] = static_cast<std::uint8_t>(i % 4);
        rows.emplace_back("image" + std::to_string(i) + ".bin", image);
    }
    const std::vector<std::string> lines = split_lines(csv_text(false, rows));
    ASSERT_EQ(lines.size(), rows.size() + 1);
    const std::size_t columns = fields(lines[0]).size();
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> cells = fields(lines[i]);
        EXPECT_EQ(cells.size(), columns) << i;
        EXPECT_EQ(cells.at(0), rows[i - 1].first);
    }
}

}  // namespace
}  // namespace velkan::test
