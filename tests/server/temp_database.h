// A database file in a fresh temporary folder, removed with the fixture.
#ifndef RECDB_TESTS_SERVER_TEMP_DATABASE_H_
#define RECDB_TESTS_SERVER_TEMP_DATABASE_H_

#include <cstdlib>
#include <string>

#include <unistd.h>

class TempDatabase {
 public:
  TempDatabase() {
    char pattern[] = "/tmp/recdb-server-XXXXXX";
    const char* dir = mkdtemp(pattern);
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
