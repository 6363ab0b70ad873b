/*
 * Starts a child process that opens the SQLite file and begins an immediate transaction with an
 * uncommitted row in records, which keeps the file's write lock. The child reports on the ready
 * pipe with one byte, 'y' if the transaction began and 'n' otherwise, and then blocks on the
 * release pipe. The constructor waits up to ten seconds for that byte to set holding(). Release,
 * also run by the destructor, closes the release pipe, waits up to ten seconds for the child to
 * exit, and then kills it.
 */
#include "tests/e2e/write_lock_holder.h"

#include <fcntl.h>
#include <poll.h>
#include <sqlite3.h>
#include <unistd.h>

#include "tests/support/child_process.h"

namespace {

// The child: takes the lock with a pending change, says so, and waits for
// its parent to close the release pipe (or to die).
[[noreturn]] void HoldLock(const std::string& path, int ready, int release) {
  sqlite3* db = nullptr;
  char answer = 'n';
  if (sqlite3_open(path.c_str(), &db) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 5000);
    if (sqlite3_exec(db, "BEGIN IMMEDIATE; INSERT INTO records VALUES (0, 'uncommitted', 0, 0, 1, NULL)", nullptr,
                     nullptr, nullptr) == SQLITE_OK) {
      answer = 'y';
    }
  }
  if (write(ready, &answer, 1) != 1) _exit(1);
  char byte;
  // read returns 0 once the parent's write end is closed, which also happens when the parent dies;
  // the child closed its own copy of that end beforehand.
  while (read(release, &byte, 1) > 0) {
  }
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  _exit(0);
}

}  // namespace

WriteLockHolder::WriteLockHolder(const std::string& path) {
  int ready[2];
  int release[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return;
  if (pipe2(release, O_CLOEXEC) != 0) {
    close(ready[0]);
    close(ready[1]);
    return;
  }
  pid_ = fork();
  if (pid_ == 0) {
    close(ready[0]);
    close(release[1]);
    HoldLock(path, ready[1], release[0]);
  }
  close(ready[1]);
  close(release[0]);
  release_ = release[1];
  pollfd wait = {ready[0], POLLIN, 0};
  char answer = 'n';
  if (pid_ > 0 && poll(&wait, 1, 10000) == 1 && read(ready[0], &answer, 1) == 1) holding_ = answer == 'y';
  close(ready[0]);
}

void WriteLockHolder::Release() {
  if (release_ >= 0) close(release_);
  release_ = -1;
  holding_ = false;
  const auto start = TestClock::now();
  int status = 0;
  while (pid_ > 0 && MsSince(start) < 10000) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    usleep(2000);
  }
  KillAndReap(pid_);
  pid_ = -1;
}
