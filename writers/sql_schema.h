#pragma once

#include <string_view>

#include "writers/output_buffer.h"

namespace velkan {

// The SQL that makes a table in SQLite for velkan-json's CSV (csv_report.h),
// so that the CSV imported into it compares numbers as numbers:
//
//   CREATE TABLE "drives" (
//     "file" TEXT,
//     "bytes_read" INTEGER,
//     ...
//   );
//   CREATE TRIGGER "drives_empty_cells" AFTER INSERT ON "drives" BEGIN
//     UPDATE "drives" SET
//       "bytes_read" = NULLIF("bytes_read", ''),
//       ...
//     WHERE rowid = NEW.rowid;
//   END;
//
// One column per CSV column, in the CSV's order and by its name (the list is
// the CSV header's own: for_each_csv_column), INTEGER where the cells are
// numbers and TEXT where they are text. An importer such as SQLite's
// `.import` stores an empty cell as an empty text, which SQLite orders after
// every number, so that `WHERE value > 80` would count the images whose
// layout does not print the setting: the trigger makes each empty number
// cell NULL, which no comparison holds for. Identifiers are quoted, each
// double quote in them doubled. The text is plain ASCII, each line ends in a
// line feed, and it is written through the buffer, allocating nothing.
void write_sql_schema(OutputBuffer& out, std::string_view table, bool descriptions) noexcept;

// Whether a table may be named so: ASCII letters, digits and underscores, not
// starting with a digit, and not starting with "sqlite_" in any case, which
// SQLite keeps for its own tables.
bool valid_sql_table_name(std::string_view name) noexcept;

}  // namespace velkan
