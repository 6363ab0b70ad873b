// The store pool: writes stuck on a busy store never hold up the reads
// queued behind them, and every job runs once, also those queued when the
// pool stops.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "server/connections/store_pool/store_pool.h"
#include "server/store/sqlite/sqlite_store.h"
#include "tests/server/temp_database.h"
#include "tests/support/record_builder.h"

namespace {

// The order in which jobs end, and a bounded wait for a number of them.
class Finishes {
 public:
  void Add(const std::string& what) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      order_.push_back(what);
    }
    changed_.notify_all();
  }
  bool WaitFor(std::size_t count) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::seconds(20), [&] { return order_.size() >= count; });
  }
  std::vector<std::string> order() {
    std::lock_guard<std::mutex> hold(lock_);
    return order_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> order_;
};

WriteOp Insertion(const char* name) {
  WriteOp op;
  op.record = Record(name, 1, 1, 1, nullptr);
  return op;
}

class StorePoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(store_.Open(db_.path(), SqliteSettings{SyncLevel::kNormal}, error)) << error;
  }

  TempDatabase db_;
  SqliteStore store_;
};

TEST_F(StorePoolTest, ReadsPassWritesStuckOnABusyStore) {
  // Another program holds the write lock.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(db_.path().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

  StorePool pool(store_, 3);
  std::string error;
  ASSERT_TRUE(pool.Start(error)) << error;
  Finishes finishes;
  std::atomic<int> insertsDone{0};
  for (int i = 0; i < 4; ++i) {
    pool.SubmitWrite(Insertion(("w" + std::to_string(i)).c_str()), [&](StoreResult result) {
      if (result == StoreResult::kOk) ++insertsDone;
      finishes.Add("write");
    });
  }
  pool.Submit(StorePool::Work::kRead, [&](std::unique_ptr<StoreSession>& session) {
    std::int64_t count = -1;
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->Count(0, count), StoreResult::kOk);
    EXPECT_EQ(count, 0);
    finishes.Add("read");
  });
  ASSERT_TRUE(finishes.WaitFor(1));
  // The read is done while the writes still wait for the lock.
  EXPECT_EQ(finishes.order().front(), "read");
  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  ASSERT_TRUE(finishes.WaitFor(5));
  pool.Stop();
  EXPECT_EQ(insertsDone.load(), 4);
}

TEST_F(StorePoolTest, AKeptSessionComesBackAndStopRunsWhatIsQueued) {
  StorePool pool(store_, 1);
  std::string error;
  ASSERT_TRUE(pool.Start(error)) << error;
  std::unique_ptr<StoreSession> kept;
  std::atomic<int> ran{0};
  pool.Submit(StorePool::Work::kRead, [&](std::unique_ptr<StoreSession>& session) {
    kept = std::move(session);  // as a select's answer keeps its snapshot
    ++ran;
  });
  for (int i = 0; i < 50; ++i) {
    if (i % 2 == 0) {
      // The only idle session is kept elsewhere: the batch gets a new one.
      pool.SubmitWrite(Insertion(("n" + std::to_string(i)).c_str()), [&](StoreResult result) {
        EXPECT_EQ(result, StoreResult::kOk);
        ++ran;
      });
      continue;
    }
    pool.Submit(StorePool::Work::kCursor, [&](std::unique_ptr<StoreSession>& session) {
      EXPECT_EQ(session, nullptr);  // cursor work is lent no session
      ++ran;
    });
  }
  pool.Stop();
  EXPECT_EQ(ran.load(), 51);
  ASSERT_NE(kept, nullptr);
  std::int64_t count = 0;
  EXPECT_EQ(kept->Count(0, count), StoreResult::kOk);
  EXPECT_EQ(count, 25);
  pool.GiveBack(std::move(kept));
}

}  // namespace
