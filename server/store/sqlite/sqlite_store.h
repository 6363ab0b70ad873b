// The records in one SQLite file holding every database number.
//
// SqliteStore owns the file's set-up (schema, WAL journal, synchronous
// level) and the one connection that writes, behind a lock: writers take
// turns anyway, and a single writing connection never has to re-read
// pages that another one changed. Each session opens its own connection
// for reading and hands its writes to the store.
#ifndef RECDB_SERVER_STORE_SQLITE_SQLITE_STORE_H_
#define RECDB_SERVER_STORE_SQLITE_SQLITE_STORE_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "store_session.h"

struct sqlite3;
struct sqlite3_stmt;

// How hard each commit pushes the data towards the disk.
enum class SyncLevel {
  kNormal,  // survives a crash of the server process; a power cut may lose the last commits
  kFull,    // also survives a power cut: one disk flush per commit
};

class SqliteStore : public StoreFactory {
 public:
  SqliteStore() = default;
  ~SqliteStore() override;
  SqliteStore(const SqliteStore&) = delete;
  SqliteStore& operator=(const SqliteStore&) = delete;

  // Creates the file and its table when missing, sets the journal mode and
  // opens the writing connection. On failure returns false and puts the
  // reason into `error`.
  bool Open(const std::string& path, SyncLevel sync, std::string& error);

  // For tests only: the SQLite file layer (VFS) that every connection
  // opens the file through, registered beforehand by the test; empty is
  // the default. Set before Open.
  void UseFileLayerForTests(std::string vfs) { vfs_ = std::move(vfs); }

  std::unique_ptr<StoreSession> OpenSession(std::string& error) override;
  std::string Describe() const override { return path_; }

  const std::string& path() const { return path_; }
  const std::string& fileLayer() const { return vfs_; }

  // Safe to call from any thread.
  StoreResult Insert(std::int32_t database, const StRec& rec);
  StoreResult Remove(std::int32_t database, const char* name);

 private:
  bool PrepareSettling(std::string& error);
  void SettleLogAfter(sqlite3_stmt* failed, int rc);

  std::string path_;
  std::string vfs_;
  std::mutex writeLock_;
  sqlite3* writer_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* remove_ = nullptr;
  std::string settleSql_;  // rewrites the file's version number as it is
};

#endif  // RECDB_SERVER_STORE_SQLITE_SQLITE_STORE_H_
