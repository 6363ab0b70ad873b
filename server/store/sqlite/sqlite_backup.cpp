#include "server/store/sqlite/sqlite_backup.h"

#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace {

struct ConnectionCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

Connection Open(const std::string& path, int flags, int busyWaitMs, std::string& error) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  Connection connection(db);
  if (rc != SQLITE_OK) {
    error = "cannot open " + path + ": " + (db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    return nullptr;
  }
  sqlite3_busy_timeout(db, busyWaitMs);
  return connection;
}

// The copy and the rollback journal its writing may have left beside it
// (the copy is written in the default journal mode, so nothing else).
void RemoveCopy(const std::string& copyPath) {
  for (const char* suffix : {"", "-journal"}) unlink((copyPath + suffix).c_str());
}

// One step over every page: a single read transaction, so the copy is one
// snapshot even while the server commits (stepping in pieces would start
// over after each foreign commit and might never finish under load).
bool CopyPages(sqlite3* store, sqlite3* copy, BackupSummary& summary, std::string& error) {
  sqlite3_backup* backup = sqlite3_backup_init(copy, "main", store, "main");
  if (backup == nullptr) {
    error = sqlite3_errmsg(copy);
    return false;
  }
  const int stepped = sqlite3_backup_step(backup, -1);
  summary.pages = sqlite3_backup_pagecount(backup);
  const int finished = sqlite3_backup_finish(backup);
  if (stepped != SQLITE_DONE || finished != SQLITE_OK) {
    error = stepped != SQLITE_DONE ? sqlite3_errstr(stepped) : sqlite3_errmsg(copy);
    return false;
  }
  return true;
}

}  // namespace

bool BackupSqliteStore(const std::string& storePath, const std::string& copyPath, int busyWaitMs,
                       BackupSummary& summary, std::string& error) {
  struct stat existing;
  if (lstat(copyPath.c_str(), &existing) == 0) {
    error = copyPath + " exists; the backup writes a new file only";
    return false;
  }
  // Read-only: the backup never changes the store, and a missing store is
  // reported rather than created.
  Connection store = Open(storePath, SQLITE_OPEN_READONLY, busyWaitMs, error);
  if (store == nullptr) return false;
  // EXCLUSIVE|CREATE through the file layer is not offered, so the copy is
  // created here first: a file that appeared meanwhile is left alone.
  const int fd = open(copyPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = "cannot create " + copyPath + ": " + std::strerror(errno);
    return false;
  }
  close(fd);
  Connection copy = Open(copyPath, SQLITE_OPEN_READWRITE, busyWaitMs, error);
  std::string why;
  const bool copied = copy != nullptr && CopyPages(store.get(), copy.get(), summary, why);
  copy.reset();
  if (!copied) {
    if (!why.empty()) error = "cannot copy " + storePath + " into " + copyPath + ": " + why;
    RemoveCopy(copyPath);
    return false;
  }
  struct stat written;
  if (stat(copyPath.c_str(), &written) == 0) summary.bytes = written.st_size;
  return true;
}
