/*
 * Decides, for each select, whether to read a database number through the group index or along the
 * name key, by running two capped counts over the group index. Open prepares the counts only when
 * the index exists. When they are absent, Choose always falls back to name order. Close must
 * finalize them before their connection closes, and From turns the choice into the FROM clause.
 */
#include "server/store/sqlite/scan_plan.h"

#include <sqlite3.h>

#include "server/store/sqlite/sqlite_layout.h"

namespace {

bool HasGroupIndex(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  bool found = false;
  // A missing index, a failed prepare or a failed step all read as not found.
  if (sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_schema WHERE type = 'index' AND name = ?1", -1, &stmt, nullptr) ==
      SQLITE_OK) {
    sqlite3_bind_text(stmt, 1, kGroupIndexName, -1, SQLITE_STATIC);
    found = sqlite3_step(stmt) == SQLITE_ROW;
  }
  sqlite3_finalize(stmt);
  return found;
}

bool PrepareProbe(sqlite3* db, const std::string& sql, sqlite3_stmt*& stmt, std::string& error) {
  // Persistent, because the same two counts are kept for the planner's lifetime and run again on
  // every select.
  if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) == SQLITE_OK) return true;
  error = sqlite3_errmsg(db);
  return false;
}

}  // namespace

ScanPlanner::~ScanPlanner() { Close(); }

void ScanPlanner::Close() {
  sqlite3_finalize(inRange_);
  sqlite3_finalize(inDatabase_);
  inRange_ = nullptr;
  inDatabase_ = nullptr;
}

bool ScanPlanner::Open(sqlite3* db, std::string& error) {
  if (!HasGroupIndex(db)) return true;
  const std::string index = std::string("FROM records INDEXED BY ") + kGroupIndexName + " WHERE db = ?1";
  return PrepareProbe(db, "SELECT count(*) FROM (SELECT 1 " + index + " AND grp BETWEEN ?2 AND ?3 LIMIT ?4)",
                      inRange_, error) &&
         PrepareProbe(db, "SELECT count(*) FROM (SELECT 1 " + index + " LIMIT ?2)", inDatabase_, error);
}

std::int64_t ScanPlanner::CountUpTo(sqlite3_stmt* stmt, int limitAt, std::int64_t limit) {
  sqlite3_bind_int64(stmt, limitAt, limit);
  // A failed step gives -1, and Choose then falls back to name order.
  const std::int64_t count = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
  sqlite3_reset(stmt);  // holds no read open between selects
  return count;
}

ScanPath ScanPlanner::Choose(std::int32_t database, const ScanCriteria* criteria) {
  if (inRange_ == nullptr || criteria == nullptr || criteria->low.group < 0) return ScanPath::kNameOrder;
  sqlite3_bind_int(inRange_, 1, database);
  sqlite3_bind_int(inRange_, 2, criteria->low.group);
  sqlite3_bind_int(inRange_, 3, criteria->high.group);
  // Asking for up to kNarrowRows + 1 rows tells "more than kNarrowRows" apart from "exactly
  // kNarrowRows" without counting the whole range.
  const std::int64_t inRange = CountUpTo(inRange_, 4, kNarrowRows + 1);
  if (inRange < 0 || inRange > kNarrowRows) return ScanPath::kNameOrder;
  // Only whether the database number holds more than kNarrowShare times
  // the range matters, so the count stops there.
  sqlite3_bind_int(inDatabase_, 1, database);
  // With 100 records in the range, enough is 801. The group index is chosen only when the count
  // reaches 801, that is, when the database number holds more than 8 times the range.
  const std::int64_t enough = inRange * kNarrowShare + 1;
  return CountUpTo(inDatabase_, 2, enough) == enough ? ScanPath::kGroupIndex : ScanPath::kNameOrder;
}

const char* ScanPlanner::From(ScanPath path) {
  // NOT INDEXED still reads along the key, which is the name order.
  return path == ScanPath::kGroupIndex ? "records INDEXED BY records_group" : "records NOT INDEXED";
}
