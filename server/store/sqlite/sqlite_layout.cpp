#include "server/store/sqlite/sqlite_layout.h"

#include <sqlite3.h>
#include <strings.h>

#include <algorithm>
#include <string>
#include <vector>

// The name is the key within a database number; WITHOUT ROWID keeps the
// rows clustered by (db, name), so a select reads them in name order.
// BINARY collation compares bytes as memcmp does, which is strcmp order.
const char* const kRecordsTableSql =
    "CREATE TABLE IF NOT EXISTS records ("
    " db INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " grp INTEGER NOT NULL,"
    " rating_num INTEGER NOT NULL,"
    " rating_den INTEGER NOT NULL,"
    " info TEXT,"
    " PRIMARY KEY (db, name)"
    ") WITHOUT ROWID";

// The index carries every column (the name comes with the key), so a
// group range is read from it alone, without a look-up per record.
const char* const kGroupIndexName = "records_group";
const char* const kGroupIndexSql =
    "CREATE INDEX IF NOT EXISTS records_group ON records (db, grp, rating_num, rating_den, info)";

namespace {

struct Column {
  std::string name;
  std::string type;
  bool notNull;
  int keyPosition;  // 1-based place in the primary key, 0 when not in it

  bool operator==(const Column& other) const {
    return name == other.name && strcasecmp(type.c_str(), other.type.c_str()) == 0 && notNull == other.notNull &&
           keyPosition == other.keyPosition;
  }
};

bool ByName(const Column& a, const Column& b) { return a.name < b.name; }

// Sorted by name: the order the columns were declared in does not matter.
const std::vector<Column>& ExpectedColumns() {
  static const std::vector<Column> columns = [] {
    std::vector<Column> sorted = {
      {"db", "INTEGER", true, 1},         {"name", "TEXT", true, 2},
      {"grp", "INTEGER", true, 0},        {"rating_num", "INTEGER", true, 0},
      {"rating_den", "INTEGER", true, 0}, {"info", "TEXT", false, 0},
    };
    std::sort(sorted.begin(), sorted.end(), ByName);
    return sorted;
  }();
  return columns;
}

std::string Text(sqlite3_stmt* stmt, int column) {
  const unsigned char* text = sqlite3_column_text(stmt, column);
  return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

// Runs a query and hands each row to `onRow`; false with the reason in
// `error` when the file cannot be read.
template <typename OnRow>
bool ForEachRow(sqlite3* db, const std::string& sql, std::string& error, OnRow&& onRow) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
  if (rc == SQLITE_OK) {
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) onRow(stmt);
  }
  sqlite3_finalize(stmt);
  if (rc == SQLITE_DONE) return true;
  error = sqlite3_errmsg(db);
  return false;
}

// The columns as the table declares them.
bool ReadColumns(sqlite3* db, std::vector<Column>& columns, std::string& error) {
  return ForEachRow(db, "PRAGMA table_xinfo(records)", error, [&](sqlite3_stmt* stmt) {
    columns.push_back({Text(stmt, 1), Text(stmt, 2), sqlite3_column_int(stmt, 3) != 0, sqlite3_column_int(stmt, 5)});
  });
}

// The collation of each key column, in key order: any other than BINARY
// would make two different names one key.
bool KeyComparesBytes(sqlite3* db, std::string& error, bool& bytes) {
  std::string keyIndex;
  if (!ForEachRow(db, "PRAGMA index_list(records)", error, [&](sqlite3_stmt* stmt) {
        if (Text(stmt, 3) == "pk") keyIndex = Text(stmt, 1);
      })) {
    return false;
  }
  bytes = !keyIndex.empty();
  // The index name comes from the file; it is quoted as an identifier.
  std::string quoted = "\"";
  for (char c : keyIndex) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  quoted += '"';
  return ForEachRow(db, "PRAGMA index_xinfo(" + quoted + ")", error, [&](sqlite3_stmt* stmt) {
    if (sqlite3_column_int(stmt, 5) != 0 && strcasecmp(Text(stmt, 4).c_str(), "BINARY") != 0) bytes = false;
  });
}

}  // namespace

FileLayout CheckFileLayout(sqlite3* db, std::string& error) {
  bool hasRecords = false;
  std::string otherTable;
  if (!ForEachRow(db, "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'",
                  error, [&](sqlite3_stmt* stmt) {
                    const std::string name = Text(stmt, 0);
                    if (name == "records") {
                      hasRecords = true;
                    } else if (otherTable.empty()) {
                      otherTable = name;
                    }
                  })) {
    return FileLayout::kUnreadable;
  }
  if (!hasRecords) {
    if (otherTable.empty()) return FileLayout::kEmpty;
    error = "it holds other tables (" + otherTable + ") and no records table";
    return FileLayout::kForeign;
  }
  std::vector<Column> columns;
  bool keyComparesBytes = false;
  if (!ReadColumns(db, columns, error) || !KeyComparesBytes(db, error, keyComparesBytes)) {
    return FileLayout::kUnreadable;
  }
  std::sort(columns.begin(), columns.end(), ByName);
  if (columns != ExpectedColumns() || !keyComparesBytes) {
    error = "its records table has other columns or another key than a record store's";
    return FileLayout::kForeign;
  }
  return FileLayout::kRecords;
}
