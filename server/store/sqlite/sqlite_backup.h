// A consistent copy of a live SQLite store, taken with SQLite's online
// backup beside a server that keeps serving it.
//
// The copy is one read transaction on the store: it holds exactly the
// writes committed before it began, and in WAL mode the server's writers
// never wait for it. The copy goes into a new file (an existing one, which
// might be the store itself, is never overwritten) and is complete and
// flushed to the disk before this returns; a failed copy is removed.
#ifndef RECDB_SERVER_STORE_SQLITE_SQLITE_BACKUP_H_
#define RECDB_SERVER_STORE_SQLITE_SQLITE_BACKUP_H_

#include <string>

// What the copy held, for the log.
struct BackupSummary {
  long long pages = 0;
  long long bytes = 0;
};

// False with a one-line reason in `error`. `busyWaitMs` bounds each wait
// for a store that is busy being recovered or checkpointed.
bool BackupSqliteStore(const std::string& storePath, const std::string& copyPath, int busyWaitMs,
                       BackupSummary& summary, std::string& error);

#endif  // RECDB_SERVER_STORE_SQLITE_SQLITE_BACKUP_H_
