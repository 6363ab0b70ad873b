// Regression cases for what the storage fault sweeps found in the SQLite
// store, each named after what it guards.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "server/store/sqlite/sqlite_store.h"
#include "tests/server/store_reading.h"
#include "tests/server/temp_database.h"
#include "tests/support/fault_vfs.h"
#include "tests/support/record_builder.h"

namespace {

// The file and its logs as they are on disk now, as a kill -9 leaves them.
void CopyAsKilled(const std::string& from, const std::string& to) {
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::ifstream in(from + suffix, std::ios::binary);
    if (in) std::ofstream(to + suffix, std::ios::binary | std::ios::trunc) << in.rdbuf();
  }
}

std::vector<std::string> NamesAfterRestart(const std::string& path) {
  SqliteStore store;
  store.UseFileLayerForTests(FaultVfs::kName);
  std::string error;
  EXPECT_TRUE(store.Open(path, SqliteSettings{SyncLevel::kFull}, error)) << error;
  std::unique_ptr<StoreSession> session = store.OpenSession(error);
  if (session == nullptr) return {"(no session: " + error + ")"};
  return NamesOf(ReadScan(*session, 0));
}

// A commit whose frames reached the log but whose sync failed is refused;
// the server killed right then must not bring it back when it restarts.
TEST(StoreFaultTest, AWriteRefusedForAFailedSyncStaysUndoneAfterAKill) {
  struct Case {
    const char* what;
    bool remove;
  } cases[] = {{"insert", false}, {"remove", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDatabase db;
    TempDatabase killed;
    FaultVfs vfs;
    {
      SqliteStore store;
      store.UseFileLayerForTests(FaultVfs::kName);
      std::string error;
      ASSERT_TRUE(store.Open(db.path(), SqliteSettings{SyncLevel::kFull}, error)) << error;
      std::unique_ptr<StoreSession> session = store.OpenSession(error);
      ASSERT_NE(session, nullptr) << error;
      ASSERT_EQ(session->Insert(0, Record("kept")), StoreResult::kOk);
      vfs.FailAt(FaultVfs::Call::kSync, 1, FaultVfs::Failure::kIoError);
      const StoreResult result = c.remove ? session->Remove(0, "kept") : session->Insert(0, Record("refused"));
      ASSERT_EQ(result, StoreResult::kFailed);
      ASSERT_TRUE(vfs.Fired());
      CopyAsKilled(db.path(), killed.path());
    }
    EXPECT_EQ(NamesAfterRestart(killed.path()), std::vector<std::string>{"kept"});
  }
}

}  // namespace
