// A database file in a fresh temporary folder, removed with the fixture.
// The folder is made in /tmp, or in `parent` (a memory-backed one spares
// tests that make thousands of files the disk's latency).
#ifndef RECDB_TESTS_SERVER_TEMP_DATABASE_H_
#define RECDB_TESTS_SERVER_TEMP_DATABASE_H_

#include <cstdlib>
#include <string>

#include <unistd.h>

class TempDatabase {
 public:
  explicit TempDatabase(const std::string& parent = "/tmp") {
    std::string pattern = parent + "/recdb-server-XXXXXX";
    const char* dir = mkdtemp(pattern.data());
    folder_ = dir != nullptr ? dir : "/tmp";
    path_ = folder_ + "/records.sqlite";
  }
  ~TempDatabase() {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) unlink((path_ + suffix).c_str());
    rmdir(folder_.c_str());
  }
  TempDatabase(const TempDatabase&) = delete;
  TempDatabase& operator=(const TempDatabase&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string folder_;
  std::string path_;
};

#endif  // RECDB_TESTS_SERVER_TEMP_DATABASE_H_
