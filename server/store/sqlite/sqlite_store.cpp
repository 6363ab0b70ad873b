#include "sqlite_store.h"

#include <sqlite3.h>

#include <cstring>
#include <string>

#include "scan_filter.h"
#include "server_log.h"

namespace {

// The name is the key within a database number; WITHOUT ROWID keeps the
// rows clustered by (db, name), so a select reads them in name order.
// BINARY collation compares bytes as memcmp does, which is strcmp order.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS records ("
    " db INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " grp INTEGER NOT NULL,"
    " rating_num INTEGER NOT NULL,"
    " rating_den INTEGER NOT NULL,"
    " info TEXT,"
    " PRIMARY KEY (db, name)"
    ") WITHOUT ROWID";

constexpr int kBusyTimeoutMs = 5000;

sqlite3* OpenConnection(const std::string& path, const std::string& vfs, std::string& error) {
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path.c_str(), &db, flags, vfs.empty() ? nullptr : vfs.c_str()) != SQLITE_OK) {
    error = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  sqlite3_extended_result_codes(db, 1);
  return db;
}

bool ExecOn(sqlite3* db, const char* sql, std::string& error) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  error = message != nullptr ? message : sqlite3_errmsg(db);
  sqlite3_free(message);
  return false;
}

// Resets a statement on every way out, so it never holds a read open.
class StatementUse {
 public:
  explicit StatementUse(sqlite3_stmt* stmt) : stmt_(stmt) {}
  ~StatementUse() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  StatementUse(const StatementUse&) = delete;
  StatementUse& operator=(const StatementUse&) = delete;

 private:
  sqlite3_stmt* stmt_;
};

void ReadRow(sqlite3_stmt* stmt, StRec& rec) {
  const auto* name = static_cast<const char*>(sqlite3_column_blob(stmt, 0));
  std::size_t nameLength = static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0));
  if (nameLength > static_cast<std::size_t>(kMaxNameLength)) nameLength = kMaxNameLength;
  if (name != nullptr) std::memcpy(rec.name, name, nameLength);
  rec.name[nameLength] = '\0';
  rec.group = sqlite3_column_int(stmt, 1);
  rec.ratingNum = sqlite3_column_int(stmt, 2);
  rec.ratingDen = sqlite3_column_int(stmt, 3);
  if (sqlite3_column_type(stmt, 4) == SQLITE_NULL) {
    rec.SetInfo(nullptr);
  } else {
    rec.SetInfo(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 4)));
  }
}

bool Prepare(sqlite3* db, sqlite3_stmt*& stmt, const char* sql, std::string& error) {
  if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) == SQLITE_OK) return true;
  error = std::string("preparing a statement: ") + sqlite3_errmsg(db);
  return false;
}

void Report(sqlite3* db, const char* what) {
  LogLine(LogLevel::kError, std::string(what) + ": " + sqlite3_errmsg(db));
}

// GLOB and LIKE decode UTF-8 (distinct lone bytes can match each other)
// and LIKE ignores case: neither may decide a name, so a pattern only
// narrows the key range here and the matcher judges the rest.
const SqlDialect kSqliteDialect = {"?", "", false};

// Reads one statement's rows in chunks. The statement was stepped once
// when the scan opened, which began the read transaction: every row comes
// from that snapshot, whatever writers do meanwhile.
class SqliteCursor : public RecordCursor {
 public:
  SqliteCursor(sqlite3* db, sqlite3_stmt* stmt, int firstStep) : db_(db), stmt_(stmt), rc_(firstStep) {}
  ~SqliteCursor() override { sqlite3_finalize(stmt_); }

  Step Next(std::size_t limit, const Visitor& visit) override {
    for (std::size_t n = 0; n < limit && rc_ == SQLITE_ROW; ++n) {
      ReadRow(stmt_, rec_);
      rc_ = sqlite3_step(stmt_);
      if (!visit(rec_)) break;
    }
    if (rc_ == SQLITE_ROW) return Step::kMore;
    if (rc_ == SQLITE_DONE) return Step::kEnd;
    Report(db_, "reading");
    return Step::kFailed;
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_;
  int rc_;
  StRec rec_;
};

// A worker's own reading connection; writes go through the store.
class SqliteSession : public StoreSession {
 public:
  explicit SqliteSession(SqliteStore& store) : store_(store) {}
  ~SqliteSession() override {
    sqlite3_finalize(count_);
    sqlite3_close(db_);
  }

  bool Open(std::string& error) {
    db_ = OpenConnection(store_.path(), store_.fileLayer(), error);
    return db_ != nullptr && Prepare(db_, count_, "SELECT count(*) FROM records WHERE db = ?1", error);
  }

  StoreResult Insert(std::int32_t database, const StRec& rec) override { return store_.Insert(database, rec); }
  StoreResult Remove(std::int32_t database, const char* name) override { return store_.Remove(database, name); }

  StoreResult Count(std::int32_t database, std::int64_t& count) override {
    StatementUse use(count_);
    sqlite3_bind_int(count_, 1, database);
    if (sqlite3_step(count_) != SQLITE_ROW) {
      Report(db_, "counting");
      return StoreResult::kFailed;
    }
    count = sqlite3_column_int64(count_, 0);
    return StoreResult::kOk;
  }

  std::unique_ptr<RecordCursor> OpenScan(std::int32_t database, const ScanCriteria* criteria) override {
    const ScanFilter filter = BuildScanFilter(database, criteria, kSqliteDialect);
    const std::string sql =
        "SELECT name, grp, rating_num, rating_den, info FROM records WHERE " + filter.where + " ORDER BY name";
    sqlite3_stmt* scan = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &scan, nullptr) != SQLITE_OK) {
      Report(db_, "preparing a read");
      return nullptr;
    }
    // Names are TEXT: bound as TEXT they compare byte by byte (a BLOB would
    // sort after every text).
    // A value that failed to bind would read as NULL and match nothing: a
    // wrong answer, not an empty one.
    for (std::size_t i = 0; i < filter.values.size(); ++i) {
      const ScanValue& value = filter.values[i];
      const int at = static_cast<int>(i) + 1;
      const int bound =
          value.kind == ScanValue::Kind::kInt32
              ? sqlite3_bind_int(scan, at, value.number)
              : sqlite3_bind_text(scan, at, value.name.data(), static_cast<int>(value.name.size()), SQLITE_TRANSIENT);
      if (bound != SQLITE_OK) {
        Report(db_, "binding a read");
        sqlite3_finalize(scan);
        return nullptr;
      }
    }
    const int rc = sqlite3_step(scan);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
      Report(db_, "reading");
      sqlite3_finalize(scan);
      return nullptr;
    }
    return std::make_unique<SqliteCursor>(db_, scan, rc);
  }

 private:
  SqliteStore& store_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* count_ = nullptr;
};

}  // namespace

SqliteStore::~SqliteStore() {
  sqlite3_finalize(insert_);
  sqlite3_finalize(remove_);
  sqlite3_close(writer_);
}

bool SqliteStore::Open(const std::string& path, SyncLevel sync, std::string& error) {
  path_ = path;
  writer_ = OpenConnection(path, vfs_, error);
  if (writer_ == nullptr) return false;
  if (!ExecOn(writer_, kSchema, error)) return false;
  // The journal mode is kept in the file; checking the answer catches a
  // file system on which WAL cannot work.
  sqlite3_stmt* stmt = nullptr;
  const bool wal = sqlite3_prepare_v2(writer_, "PRAGMA journal_mode=WAL", -1, &stmt, nullptr) == SQLITE_OK &&
                   sqlite3_step(stmt) == SQLITE_ROW &&
                   std::strcmp(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "wal") == 0;
  if (!wal) error = "the database cannot be switched to WAL mode: " + std::string(sqlite3_errmsg(writer_));
  sqlite3_finalize(stmt);
  if (!wal) return false;
  // In WAL mode NORMAL still writes each commit into the log before the
  // call returns, so a killed process loses nothing it acknowledged; only
  // FULL also flushes it to the disk against a power cut.
  const char* level = sync == SyncLevel::kFull ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL";
  return ExecOn(writer_, level, error) && PrepareSettling(error) &&
         Prepare(writer_, insert_,
                 "INSERT INTO records (db, name, grp, rating_num, rating_den, info) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                 error) &&
         Prepare(writer_, remove_, "DELETE FROM records WHERE db = ?1 AND name = ?2", error);
}

StoreResult SqliteStore::Insert(std::int32_t database, const StRec& rec) {
  std::lock_guard<std::mutex> lock(writeLock_);
  if (insert_ == nullptr) return StoreResult::kFailed;
  StatementUse use(insert_);
  sqlite3_bind_int(insert_, 1, database);
  sqlite3_bind_text(insert_, 2, rec.name, static_cast<int>(strnlen(rec.name, kMaxNameLength)), SQLITE_STATIC);
  sqlite3_bind_int(insert_, 3, rec.group);
  sqlite3_bind_int(insert_, 4, rec.ratingNum);
  sqlite3_bind_int(insert_, 5, rec.ratingDen);
  if (rec.info != nullptr) sqlite3_bind_text(insert_, 6, rec.info, -1, SQLITE_STATIC);
  const int rc = sqlite3_step(insert_);
  if (rc == SQLITE_DONE) return StoreResult::kOk;
  if (rc == SQLITE_CONSTRAINT_PRIMARYKEY) return StoreResult::kDuplicate;
  Report(writer_, "inserting");
  SettleLogAfter(insert_, rc);
  return StoreResult::kFailed;
}

StoreResult SqliteStore::Remove(std::int32_t database, const char* name) {
  std::lock_guard<std::mutex> lock(writeLock_);
  if (remove_ == nullptr) return StoreResult::kFailed;
  StatementUse use(remove_);
  sqlite3_bind_int(remove_, 1, database);
  sqlite3_bind_text(remove_, 2, name, static_cast<int>(strnlen(name, kMaxNameLength)), SQLITE_STATIC);
  const int rc = sqlite3_step(remove_);
  if (rc != SQLITE_DONE) {
    Report(writer_, "removing");
    SettleLogAfter(remove_, rc);
    return StoreResult::kFailed;
  }
  return sqlite3_changes(writer_) > 0 ? StoreResult::kOk : StoreResult::kMissing;
}

bool SqliteStore::PrepareSettling(std::string& error) {
  sqlite3_stmt* stmt = nullptr;
  const bool read = sqlite3_prepare_v2(writer_, "PRAGMA user_version", -1, &stmt, nullptr) == SQLITE_OK &&
                    sqlite3_step(stmt) == SQLITE_ROW;
  if (read) settleSql_ = "PRAGMA user_version=" + std::to_string(sqlite3_column_int(stmt, 0));
  if (!read) error = std::string("reading the file's version: ") + sqlite3_errmsg(writer_);
  sqlite3_finalize(stmt);
  return read;
}

// A write that failed at its sync, or after, has left its whole commit in
// the log beside the file: a restart after a crash would find it there
// and bring the refused write back. Rewriting the file's version number,
// unchanged, writes a commit of nothing over it at the same place in the
// log. A busy file wrote nothing, so there is nothing to cover.
void SqliteStore::SettleLogAfter(sqlite3_stmt* failed, int rc) {
  if ((rc & 0xff) == SQLITE_BUSY) return;
  sqlite3_reset(failed);
  if (sqlite3_exec(writer_, settleSql_.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    Report(writer_, "covering a failed write in the log");
  }
}

std::unique_ptr<StoreSession> SqliteStore::OpenSession(std::string& error) {
  auto session = std::make_unique<SqliteSession>(*this);
  if (!session->Open(error)) return nullptr;
  return session;
}
