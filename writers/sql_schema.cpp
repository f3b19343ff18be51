#include "writers/sql_schema.h"

#include "writers/csv_report.h"

namespace velkan {

namespace {

// "NAME" followed by the suffix, inside one pair of double quotes, each
// double quote doubled.
void put_identifier(OutputBuffer& out, std::string_view name, std::string_view suffix = {}) noexcept {
    out.put('"');
    for (const std::string_view part : {name, suffix})
        for (const char c : part) {
            if (c == '"') out.put('"');
            out.put(c);
        }
    out.put('"');
}

constexpr bool is_letter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
constexpr char lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr std::string_view kTriggerSuffix = "_empty_cells";

}  // namespace

bool valid_sql_table_name(std::string_view name) noexcept {
    if (name.empty() || is_digit(name[0])) return false;
    for (const char c : name)
        if (!is_letter(c) && !is_digit(c) && c != '_') return false;
    constexpr std::string_view reserved = "sqlite_";
    if (name.size() < reserved.size()) return true;
    for (std::size_t i = 0; i < reserved.size(); ++i)
        if (lower(name[i]) != reserved[i]) return true;
    return false;
}

void write_sql_schema(OutputBuffer& out, std::string_view table, bool descriptions) noexcept {
    out.put("CREATE TABLE ");
    put_identifier(out, table);
    out.put(" (\n");
    bool first = true;
    for_each_csv_column(descriptions, [&](std::string_view name, std::string_view suffix, CsvCell cell) {
        out.put(first ? "  " : ",\n  ");
        first = false;
        put_identifier(out, name, suffix);
        out.put(cell == CsvCell::Number ? " INTEGER" : " TEXT");
    });
    out.put("\n);\n");

    out.put("CREATE TRIGGER ");
    put_identifier(out, table, kTriggerSuffix);
    out.put(" AFTER INSERT ON ");
    put_identifier(out, table);
    out.put(" BEGIN\n  UPDATE ");
    put_identifier(out, table);
    out.put(" SET");
    first = true;
    for_each_csv_column(descriptions, [&](std::string_view name, std::string_view suffix, CsvCell cell) {
        if (cell != CsvCell::Number) return;
        out.put(first ? "\n    " : ",\n    ");
        first = false;
        put_identifier(out, name, suffix);
        out.put(" = NULLIF(");
        put_identifier(out, name, suffix);
        out.put(", '')");
    });
    out.put("\n  WHERE rowid = NEW.rowid;\nEND;\n");
}

}  // namespace velkan
