// The records in one SQLite file holding every database number.
//
// SqliteStore owns the file's set-up (schema, WAL journal, synchronous
// level) and the one connection that writes: writers take turns anyway,
// and a single writing connection never has to re-read pages that another
// one changed. Each session opens its own connection for reading and hands
// its writes to the store.
//
// Reads never wait for a write: in WAL mode a reader keeps its snapshot
// beside a writer, in this process or another. A write that meets a busy
// file (another program holding the write lock) waits at most the busy
// wait, counted from its start, then fails; while the file is known to be
// busy, the writes queued for their turn fail at their own deadlines too.
// So a stuck lock costs each write a bounded time and never holds up the
// reads.
//
// Opening checks the file before changing it: a read-only file or folder,
// a file of another program (see sqlite_layout.h) or one that is no
// database is refused with a message. A store opened read-only never
// writes, creates or converts anything and refuses every write.
#ifndef RECDB_SERVER_STORE_SQLITE_SQLITE_STORE_H_
#define RECDB_SERVER_STORE_SQLITE_SQLITE_STORE_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "server/defaults/server_defaults.h"
#include "server/store/store_session.h"

struct sqlite3;
struct sqlite3_stmt;

// How hard each commit pushes the data towards the disk.
enum class SyncLevel {
  kNormal,  // survives a crash of the server process; a power cut may lose the last commits
  kFull,    // also survives a power cut: one disk flush per commit
};

struct SqliteSettings {
  SyncLevel sync = SyncLevel::kNormal;
  int busyWaitMs = kDefaultBusyWaitMs;  // the longest a write waits for a busy file
  bool readOnly = false;  // serve an existing store without writing to it
};

class SqliteStore : public StoreFactory {
 public:
  SqliteStore() = default;
  ~SqliteStore() override;
  SqliteStore(const SqliteStore&) = delete;
  SqliteStore& operator=(const SqliteStore&) = delete;

  // Checks the file, creates it and its table when missing, sets the
  // journal mode and opens the writing connection (read-only: only checks
  // the file). On failure returns false and puts the reason into `error`.
  bool Open(const std::string& path, const SqliteSettings& settings, std::string& error);

  // For tests only: the SQLite file layer (VFS) that every connection
  // opens the file through, registered beforehand by the test; empty is
  // the default. Set before Open.
  void UseFileLayerForTests(std::string vfs) { vfs_ = std::move(vfs); }

  std::unique_ptr<StoreSession> OpenSession(std::string& error) override;
  std::string Describe() const override;

  const std::string& path() const { return path_; }
  const SqliteSettings& settings() const { return settings_; }
  const std::string& fileLayer() const { return vfs_; }

  // Safe to call from any thread: one batch at a time holds the writing
  // connection, in one transaction.
  void ApplyWrites(const std::vector<WriteOp>& ops, std::vector<StoreResult>& results);
  StoreCondition Condition() const;

 private:
  bool CheckAndSetUp(std::string& error);
  void AddGroupIndex();
  // Takes the writer's turn and sets how long it may wait for the file;
  // false when the turn did not come before the deadline.
  bool TakeTurn(std::unique_lock<std::timed_mutex>& turn, std::chrono::steady_clock::time_point deadline);
  static const char* KindOf(const WriteOp& op);
  // Notes what a failed write tells of the file.
  void NoteFailure(int rc);
  static void LogRefused(const std::vector<WriteOp>& ops, const std::vector<StoreResult>& results,
                         const std::string& why);
  // Runs one write of a batch; its result goes to `result`.
  int Step(const WriteOp& op, StoreResult& result);
  void AbandonBatch(std::vector<StoreResult>& results);
  bool PrepareSettling(std::string& error);
  // A write that failed at its sync, or after, has left its commit in the
  // log: covers it so a restart does not bring it back.
  void SettleLogAfter(sqlite3_stmt* failed, int rc);

  std::string path_;
  SqliteSettings settings_;
  std::string vfs_;
  std::timed_mutex writeLock_;
  sqlite3* writer_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* remove_ = nullptr;
  sqlite3_stmt* commit_ = nullptr;
  std::atomic<bool> lastWriteFoundNoSpace_{false};
  std::atomic<bool> fileBusy_{false};  // the latest write found another program's lock
  std::string settleSql_;              // rewrites the file's version number as it is
};

#endif  // RECDB_SERVER_STORE_SQLITE_SQLITE_STORE_H_
