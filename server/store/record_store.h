// The records on disk: one SQLite file holding every database number.
//
// RecordStore owns the file's set-up (schema, WAL journal, synchronous
// level) and the one connection that writes, behind a lock: writers take
// turns anyway, and a single writing connection never has to re-read
// pages that another one changed. Each worker thread opens its own
// StoreSession for reading (a connection used by that thread alone), which
// hands its writes to the store. Within a database number the record name
// is the key; nothing is ever overwritten silently.
//
// Every write is its own transaction and has been committed when the call
// returns, so the caller may acknowledge it to the client at once. A
// storage failure is reported on the standard error output.
#ifndef RECDB_SERVER_RECORD_STORE_H_
#define RECDB_SERVER_RECORD_STORE_H_

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "strec.h"

struct sqlite3;
struct sqlite3_stmt;

// How hard each commit pushes the data towards the disk.
enum class SyncLevel {
  kNormal,  // survives a crash of the server process; a power cut may lose the last commits
  kFull,    // also survives a power cut: one disk flush per commit
};

enum class StoreResult {
  kOk,
  kDuplicate,  // insert: that name already exists in that database
  kMissing,    // remove: no record of that name in that database
  kAborted,    // scan: the visitor asked to stop
  kFailed,     // the storage itself failed; nothing was changed
};

class RecordStore {
 public:
  RecordStore() = default;
  ~RecordStore();
  RecordStore(const RecordStore&) = delete;
  RecordStore& operator=(const RecordStore&) = delete;

  // Creates the file and its table when missing, sets the journal mode and
  // opens the writing connection. On failure returns false and puts the
  // reason into `error`.
  bool Open(const std::string& path, SyncLevel sync, std::string& error);

  const std::string& path() const { return path_; }

  // Safe to call from any thread.
  StoreResult Insert(std::int32_t database, const StRec& rec);
  StoreResult Remove(std::int32_t database, const char* name);

 private:
  std::string path_;
  std::mutex writeLock_;
  sqlite3* writer_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* remove_ = nullptr;
};

class StoreSession {
 public:
  explicit StoreSession(RecordStore& store);
  ~StoreSession();
  StoreSession(const StoreSession&) = delete;
  StoreSession& operator=(const StoreSession&) = delete;

  // False when the connection or a statement could not be prepared; the
  // reason is in error().
  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }

  StoreResult Insert(std::int32_t database, const StRec& rec) { return store_.Insert(database, rec); }
  StoreResult Remove(std::int32_t database, const char* name) { return store_.Remove(database, name); }
  StoreResult Count(std::int32_t database, std::int64_t& count);

  // Called once before the first record, after the read has begun: the
  // scan is committed to a consistent view of the database from here on.
  // Returning false aborts the scan.
  using ScanStart = std::function<bool()>;
  // Called for each record; returning false aborts the scan.
  using ScanVisitor = std::function<bool(const StRec&)>;
  // Visits the records of `database` in name order (byte order). Every
  // record comes from one snapshot, however long the visit takes.
  StoreResult Scan(std::int32_t database, const ScanStart& start, const ScanVisitor& visit);

 private:
  void Fail(const char* what);

  RecordStore& store_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* count_ = nullptr;
  sqlite3_stmt* scan_ = nullptr;
  bool ok_ = false;
  std::string error_;
};

#endif  // RECDB_SERVER_RECORD_STORE_H_
