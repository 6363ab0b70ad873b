// Another process that holds the write lock of an SQLite file, as a second
// program using the same store would, until it is told to let go.
#ifndef RECDB_TESTS_E2E_WRITE_LOCK_HOLDER_H_
#define RECDB_TESTS_E2E_WRITE_LOCK_HOLDER_H_

#include <sys/types.h>

#include <string>

class WriteLockHolder {
 public:
  // Starts the process and waits (bounded) until it holds the lock.
  explicit WriteLockHolder(const std::string& path);
  ~WriteLockHolder() { Release(); }
  WriteLockHolder(const WriteLockHolder&) = delete;
  WriteLockHolder& operator=(const WriteLockHolder&) = delete;

  bool holding() const { return holding_; }
  // Rolls back and ends the process; waits (bounded) for its end.
  void Release();

 private:
  pid_t pid_ = -1;
  int release_ = -1;  // the process lets go when this pipe closes
  bool holding_ = false;
};

#endif  // RECDB_TESTS_E2E_WRITE_LOCK_HOLDER_H_
