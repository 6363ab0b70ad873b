// Which way a select reads the records of one database number from the
// SQLite file.
//
// The records are kept in (database, name) order, so a select without a
// narrow group range reads along them and needs no sort. A group range
// that holds few of the records is read from the group index instead
// (which carries every column) and sorted by name, which is far cheaper
// than reading every record.
// SQLite's planner cannot tell a narrow range from a wide one without
// samples of the values, so the choice is made here: two counts over the
// group index, each stopped early, say how many records the range holds
// beside how many the database number has. The answer is the same either
// way; only its cost differs.
#ifndef RECDB_SERVER_STORE_SQLITE_SCAN_PLAN_H_
#define RECDB_SERVER_STORE_SQLITE_SCAN_PLAN_H_

#include <cstdint>
#include <string>

#include "server/store/store_session.h"

struct sqlite3;
struct sqlite3_stmt;

enum class ScanPath {
  kNameOrder,   // along the records in name order
  kGroupIndex,  // through the group index, then sorted by name
};

class ScanPlanner {
 public:
  // A range is narrow while it holds at most this many records and under
  // one in kNarrowShare of the database number's records.
  static constexpr std::int64_t kNarrowRows = 16384;
  static constexpr std::int64_t kNarrowShare = 8;

  ScanPlanner() = default;
  ~ScanPlanner();
  ScanPlanner(const ScanPlanner&) = delete;
  ScanPlanner& operator=(const ScanPlanner&) = delete;

  // Prepares the counts on `db`. A file without the group index (one
  // served read-only that was never set up by this version) is not
  // refused: every scan then reads in name order.
  bool Open(sqlite3* db, std::string& error);

  // Finalizes the counts; due before their connection closes.
  void Close();

  ScanPath Choose(std::int32_t database, const ScanCriteria* criteria);

  // The FROM clause that holds SQLite to the path.
  static const char* From(ScanPath path);

 private:
  // The count the statement gives after binding `limit` as its last
  // value; -1 when it could not be read.
  std::int64_t CountUpTo(sqlite3_stmt* stmt, int limitAt, std::int64_t limit);

  sqlite3_stmt* inRange_ = nullptr;
  sqlite3_stmt* inDatabase_ = nullptr;
};

#endif  // RECDB_SERVER_STORE_SQLITE_SCAN_PLAN_H_
