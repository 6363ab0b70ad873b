#include "server/store/sqlite/sqlite_store.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "server/log/server_log.h"
#include "server/store/scan_filter.h"
#include "server/store/sqlite/scan_plan.h"
#include "server/store/sqlite/sqlite_layout.h"

namespace {

using Clock = std::chrono::steady_clock;

bool Exists(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 || errno != ENOENT;
}

bool OutOfDescriptors(sqlite3* db) {
  const int cause = sqlite3_system_errno(db);
  return cause == EMFILE || cause == ENFILE;
}

constexpr const char* kOutOfDescriptors =
    "out of file descriptors (raise the limit with ulimit -n, or serve fewer clients at once)";

// Why a file could not be opened, said plainly for the common causes.
std::string OpenFailure(sqlite3* db, const std::string& path, int flags) {
  if (OutOfDescriptors(db)) return kOutOfDescriptors;
  if (!Exists(path)) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (!Exists(folder)) return "its folder does not exist";
    if ((flags & SQLITE_OPEN_CREATE) == 0) return "the file does not exist (a read-only store is never created)";
    return "the file does not exist and its folder is not writable";
  }
  std::string text = sqlite3_errmsg(db);
  const int cause = sqlite3_system_errno(db);
  if (cause != 0) text += std::string(" (") + std::strerror(cause) + ")";
  return text;
}

sqlite3* OpenConnection(const std::string& path, int flags, int busyWaitMs, const std::string& vfs,
                        std::string& error) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, vfs.empty() ? nullptr : vfs.c_str()) != SQLITE_OK) {
    error = db != nullptr ? OpenFailure(db, path, flags) : "out of memory";
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, busyWaitMs);
  sqlite3_extended_result_codes(db, 1);
  return db;
}

// The last failure on `db` in the words of someone starting the server.
std::string Explain(sqlite3* db) {
  if (OutOfDescriptors(db)) return kOutOfDescriptors;
  const int rc = sqlite3_extended_errcode(db);
  if (rc == SQLITE_READONLY_DIRECTORY) return "its folder is not writable, and the journal must be kept beside the file";
  if ((rc & 0xff) == SQLITE_READONLY) return "the file is read-only";
  if (rc == SQLITE_NOTADB) return "it is not a database file";
  if ((rc & 0xff) == SQLITE_BUSY) return "another program holds it locked";
  std::string text = sqlite3_errmsg(db);
  if (sqlite3_system_errno(db) != 0) text += std::string(" (") + std::strerror(sqlite3_system_errno(db)) + ")";
  return text;
}

bool IsReadOnlyFailure(sqlite3* db) { return (sqlite3_extended_errcode(db) & 0xff) == SQLITE_READONLY; }

bool ExecOn(sqlite3* db, const char* sql, std::string& error) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
  error = Explain(db);
  return false;
}

// One storage failure, with the request kind; never a password.
void LogFailure(const char* kind, std::int32_t database, const std::string& why) {
  LogLine(LogLevel::kError,
          std::string("storage failure in ") + kind + " (database " + std::to_string(database) + "): " + why);
}

std::string FailureText(sqlite3* db, int rc, int busyWaitMs) {
  if ((rc & 0xff) == SQLITE_BUSY) {
    return "the store stayed busy for " + std::to_string(busyWaitMs) + " ms (another program holds its write lock)";
  }
  return Explain(db);
}

// GLOB and LIKE decode UTF-8 (distinct lone bytes can match each other)
// and LIKE ignores case: neither may decide a name, so a pattern only
// narrows the key range here and the matcher judges the rest.
const SqlDialect kSqliteDialect = {"?", "", false};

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

// The current row in place: valid until the statement steps on. A name
// or info text written by another program is cut as a record would keep
// it (at the first zero byte, a name at 63 bytes). False when a value
// could not be read (out of memory converting it): the row is not sent
// with a field missing.
bool ViewRow(sqlite3* db, sqlite3_stmt* stmt, StRecView& row) {
  const auto* name = static_cast<const char*>(sqlite3_column_blob(stmt, 0));
  row.name = name != nullptr ? name : "";
  row.nameLength = NameLengthOf(name, static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)));
  row.group = sqlite3_column_int(stmt, 1);
  row.ratingNum = sqlite3_column_int(stmt, 2);
  row.ratingDen = sqlite3_column_int(stmt, 3);
  row.info = nullptr;
  row.infoLength = 0;
  bool missing = name == nullptr;
  if (sqlite3_column_type(stmt, 4) != SQLITE_NULL) {
    row.info = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 4));
    row.infoLength = TextLengthOf(row.info, static_cast<std::size_t>(sqlite3_column_bytes(stmt, 4)));
    missing = missing || row.info == nullptr;
    if (row.info == nullptr) row.info = "";
  }
  return !missing || sqlite3_errcode(db) != SQLITE_NOMEM;
}

bool Prepare(sqlite3* db, sqlite3_stmt*& stmt, const char* sql, std::string& error) {
  if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) == SQLITE_OK) return true;
  error = Explain(db);
  return false;
}


// Reads one statement's rows in chunks. The statement was stepped once
// when the scan opened, which began the read transaction: every row comes
// from that snapshot, whatever writers do meanwhile.
class SqliteCursor : public RecordCursor {
 public:
  SqliteCursor(sqlite3* db, sqlite3_stmt* stmt, int firstStep, std::int32_t database)
      : db_(db), stmt_(stmt), rc_(firstStep), database_(database) {}
  ~SqliteCursor() override { sqlite3_finalize(stmt_); }

  Step Next(std::size_t limit, const Visitor& visit) override {
    for (std::size_t n = 0; n < limit && rc_ == SQLITE_ROW; ++n) {
      if (!ViewRow(db_, stmt_, row_)) {
        rc_ = SQLITE_NOMEM;
        break;
      }
      const bool more = visit(row_);
      rc_ = sqlite3_step(stmt_);  // only now: the view pointed into the row
      if (!more) break;
    }
    if (rc_ == SQLITE_ROW) return Step::kMore;
    if (rc_ == SQLITE_DONE) return Step::kEnd;
    LogFailure("select", database_, Explain(db_));
    return Step::kFailed;
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_;
  int rc_;
  std::int32_t database_;
  StRecView row_;
};

// A worker's own reading connection; writes go through the store.
class SqliteSession : public StoreSession {
 public:
  explicit SqliteSession(SqliteStore& store) : store_(store) {}
  ~SqliteSession() override {
    planner_.Close();
    sqlite3_finalize(count_);
    sqlite3_close(db_);
  }

  // Preparing reads the schema, which opens every file the session needs:
  // one that cannot be opened (out of descriptors, say) shows here.
  bool Open(std::string& error) {
    db_ = OpenConnection(store_.path(), SQLITE_OPEN_READONLY, store_.settings().busyWaitMs, store_.fileLayer(), error);
    return db_ != nullptr && Prepare(db_, count_, "SELECT count(*) FROM records WHERE db = ?1", error) &&
           planner_.Open(db_, error);
  }

  void ApplyWrites(const std::vector<WriteOp>& ops, std::vector<StoreResult>& results) override {
    store_.ApplyWrites(ops, results);
  }

  StoreResult Count(std::int32_t database, std::int64_t& count) override {
    StatementUse use(count_);
    sqlite3_bind_int(count_, 1, database);
    if (sqlite3_step(count_) != SQLITE_ROW) {
      LogFailure("DBinfo", database, Explain(db_));
      return StoreResult::kFailed;
    }
    count = sqlite3_column_int64(count_, 0);
    return StoreResult::kOk;
  }

  std::unique_ptr<RecordCursor> OpenScan(std::int32_t database, const ScanCriteria* criteria) override {
    const ScanFilter filter = BuildScanFilter(database, criteria, kSqliteDialect);
    const std::string sql = std::string("SELECT name, grp, rating_num, rating_den, info FROM ") +
                            ScanPlanner::From(planner_.Choose(database, criteria)) + " WHERE " + filter.where +
                            " ORDER BY name";
    sqlite3_stmt* scan = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &scan, nullptr) != SQLITE_OK) {
      LogFailure("select", database, Explain(db_));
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
        LogFailure("select", database, Explain(db_));
        sqlite3_finalize(scan);
        return nullptr;
      }
    }
    const int rc = sqlite3_step(scan);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
      LogFailure("select", database, Explain(db_));
      sqlite3_finalize(scan);
      return nullptr;
    }
    return std::make_unique<SqliteCursor>(db_, scan, rc, database);
  }

  StoreCondition Condition() const override { return store_.Condition(); }

 private:
  SqliteStore& store_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* count_ = nullptr;
  ScanPlanner planner_;
};

}  // namespace

SqliteStore::~SqliteStore() {
  sqlite3_finalize(insert_);
  sqlite3_finalize(remove_);
  sqlite3_finalize(commit_);
  sqlite3_close(writer_);
}

bool SqliteStore::Open(const std::string& path, const SqliteSettings& settings, std::string& error) {
  path_ = path;
  settings_ = settings;
  if (CheckAndSetUp(error)) return true;
  const bool cannotWrite =
      writer_ != nullptr && (sqlite3_db_readonly(writer_, "main") == 1 || IsReadOnlyFailure(writer_));
  if (!settings_.readOnly && cannotWrite) error += "; start with --read-only to serve it without writes";
  return false;
}

bool SqliteStore::CheckAndSetUp(std::string& error) {
  const bool readOnly = settings_.readOnly;
  const int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  writer_ = OpenConnection(path_, flags, settings_.busyWaitMs, vfs_, error);
  if (writer_ == nullptr) return false;
  // SQLite opens a file it may not write read-only without a word.
  if (!readOnly && sqlite3_db_readonly(writer_, "main") == 1) {
    error = "the file is read-only";
    return false;
  }
  std::string why;
  switch (CheckFileLayout(writer_, why)) {
    case FileLayout::kUnreadable:
      error = IsReadOnlyFailure(writer_) ? Explain(writer_) : "cannot read it: " + Explain(writer_);
      return false;
    case FileLayout::kForeign:
      error = "not a record store: " + why + "; the file is left as it is";
      return false;
    case FileLayout::kEmpty:
      if (readOnly) {
        error = "it holds no records table (a read-only store is never set up)";
        return false;
      }
      if (!ExecOn(writer_, kRecordsTableSql, error)) return false;
      break;
    case FileLayout::kRecords:
      break;
  }
  if (readOnly) return true;
  // The journal mode is kept in the file; checking the answer catches a
  // file system on which WAL cannot work.
  sqlite3_stmt* stmt = nullptr;
  const bool wal = sqlite3_prepare_v2(writer_, "PRAGMA journal_mode=WAL", -1, &stmt, nullptr) == SQLITE_OK &&
                   sqlite3_step(stmt) == SQLITE_ROW &&
                   std::strcmp(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "wal") == 0;
  if (!wal) error = "it cannot be switched to WAL mode: " + Explain(writer_);
  sqlite3_finalize(stmt);
  if (!wal) return false;
  // In WAL mode NORMAL still writes each commit into the log before the
  // call returns, so a killed process loses nothing it acknowledged; only
  // FULL also flushes it to the disk against a power cut.
  const char* level = settings_.sync == SyncLevel::kFull ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL";
  if (!ExecOn(writer_, level, error)) return false;
  // Taking the write lock once proves the log beside the file can be
  // written. A lock held by another program is no reason not to start.
  if (!ExecOn(writer_, "BEGIN IMMEDIATE", error)) {
    if ((sqlite3_extended_errcode(writer_) & 0xff) != SQLITE_BUSY) return false;
    LogLine(LogLevel::kWarning, "the store " + path_ + " is busy: another program holds its write lock");
  } else if (!ExecOn(writer_, "ROLLBACK", error)) {
    return false;
  }
  AddGroupIndex();
  return PrepareSettling(error) &&
         Prepare(writer_, insert_,
                 "INSERT INTO records (db, name, grp, rating_num, rating_den, info) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                 error) &&
         Prepare(writer_, remove_, "DELETE FROM records WHERE db = ?1 AND name = ?2", error) &&
         Prepare(writer_, commit_, "COMMIT", error);
}

// Built once on a file of an earlier version (a moment per million
// records). Without it selects are only slower, so a file held busy by
// another program or a full disk does not stop the start.
void SqliteStore::AddGroupIndex() {
  std::string error;
  if (!ExecOn(writer_, kGroupIndexSql, error)) {
    LogLine(LogLevel::kWarning, "the store " + path_ + " has no group index, group ranges read every record: " + error);
  }
}

std::string SqliteStore::Describe() const { return settings_.readOnly ? path_ + " (read-only)" : path_; }

StoreCondition SqliteStore::Condition() const {
  StoreCondition condition;
  condition.readOnly = settings_.readOnly;
  condition.lastWriteFoundNoSpace = lastWriteFoundNoSpace_.load();
  return condition;
}

bool SqliteStore::TakeTurn(std::unique_lock<std::timed_mutex>& turn, Clock::time_point deadline) {
  // Writes ahead in the queue that are getting through are waited for as
  // long as they take; only a file known to be held by another program
  // ends the wait at the deadline. A turn that comes late finds no time
  // left, so a file taken meanwhile fails it at once.
  if (!turn.try_lock_until(deadline)) {
    if (fileBusy_) return false;
    turn.lock();
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Zero turns the wait off: a busy file then fails the write at once.
  sqlite3_busy_timeout(writer_, left > 0 ? static_cast<int>(left) : 0);
  return true;
}

const char* SqliteStore::KindOf(const WriteOp& op) { return op.kind == WriteOp::Kind::kInsert ? "insert" : "remove"; }

void SqliteStore::NoteFailure(int rc) {
  fileBusy_ = (rc & 0xff) == SQLITE_BUSY;
  if ((rc & 0xff) == SQLITE_FULL || sqlite3_system_errno(writer_) == ENOSPC) lastWriteFoundNoSpace_ = true;
}

// One line for each write the failure refused, as if each had been alone.
void SqliteStore::LogRefused(const std::vector<WriteOp>& ops, const std::vector<StoreResult>& results,
                             const std::string& why) {
  for (std::size_t i = 0; i < ops.size(); ++i) {
    if (results[i] == StoreResult::kFailed) LogFailure(KindOf(ops[i]), ops[i].database, why);
  }
}

int SqliteStore::Step(const WriteOp& op, StoreResult& result) {
  sqlite3_stmt* stmt = op.kind == WriteOp::Kind::kInsert ? insert_ : remove_;
  StatementUse use(stmt);
  const StRec& rec = op.record;
  sqlite3_bind_int(stmt, 1, op.database);
  sqlite3_bind_text(stmt, 2, rec.name, static_cast<int>(strnlen(rec.name, kMaxNameLength)), SQLITE_STATIC);
  if (op.kind == WriteOp::Kind::kInsert) {
    sqlite3_bind_int(stmt, 3, rec.group);
    sqlite3_bind_int(stmt, 4, rec.ratingNum);
    sqlite3_bind_int(stmt, 5, rec.ratingDen);
    if (rec.info != nullptr) sqlite3_bind_text(stmt, 6, rec.info, -1, SQLITE_STATIC);
  }
  const int rc = sqlite3_step(stmt);
  // A duplicate name undoes that statement only; the transaction goes on.
  if (rc == SQLITE_CONSTRAINT_PRIMARYKEY) result = StoreResult::kDuplicate;
  if (rc != SQLITE_DONE) return rc;
  const bool removedNothing = op.kind == WriteOp::Kind::kRemove && sqlite3_changes(writer_) == 0;
  result = removedNothing ? StoreResult::kMissing : StoreResult::kOk;
  return rc;
}

void SqliteStore::ApplyWrites(const std::vector<WriteOp>& ops, std::vector<StoreResult>& results) {
  results.assign(ops.size(), StoreResult::kFailed);
  if (ops.empty() || insert_ == nullptr) return;  // read-only, or never opened
  // The wait for a busy file counts from the oldest write's arrival.
  Clock::time_point start = Clock::now();
  for (const WriteOp& op : ops) {
    if (op.queued != Clock::time_point{} && op.queued < start) start = op.queued;
  }
  std::unique_lock<std::timed_mutex> turn(writeLock_, std::defer_lock);
  if (!TakeTurn(turn, start + std::chrono::milliseconds(settings_.busyWaitMs))) {
    LogRefused(ops, results, FailureText(nullptr, SQLITE_BUSY, settings_.busyWaitMs));
    return;
  }
  int rc = sqlite3_exec(writer_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    rc = sqlite3_extended_errcode(writer_);
    NoteFailure(rc);
    LogRefused(ops, results, FailureText(writer_, rc, settings_.busyWaitMs));
    return;
  }
  for (std::size_t i = 0; i < ops.size(); ++i) {
    rc = Step(ops[i], results[i]);
    if (rc != SQLITE_DONE && rc != SQLITE_CONSTRAINT_PRIMARYKEY) {
      NoteFailure(rc);
      const std::string why = FailureText(writer_, rc, settings_.busyWaitMs);
      AbandonBatch(results);
      LogRefused(ops, results, why);
      return;
    }
  }
  StatementUse use(commit_);
  rc = sqlite3_step(commit_);
  if (rc != SQLITE_DONE) {
    NoteFailure(rc);
    const std::string why = FailureText(writer_, rc, settings_.busyWaitMs);
    AbandonBatch(results);
    LogRefused(ops, results, why);
    SettleLogAfter(commit_, rc);
    return;
  }
  fileBusy_ = false;
  lastWriteFoundNoSpace_ = false;
}

// A failure may already have rolled the transaction back; whatever is left
// of it goes, and nothing in the batch stands.
void SqliteStore::AbandonBatch(std::vector<StoreResult>& results) {
  if (sqlite3_get_autocommit(writer_) == 0 && sqlite3_exec(writer_, "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK) {
    LogLine(LogLevel::kError, "rolling back a failed write: " + Explain(writer_));
  }
  RefuseTaken(results);
}

std::unique_ptr<StoreSession> SqliteStore::OpenSession(std::string& error) {
  auto session = std::make_unique<SqliteSession>(*this);
  if (!session->Open(error)) return nullptr;
  return session;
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
    LogLine(LogLevel::kError, "covering a failed write in the log: " + Explain(writer_));
  }
}
