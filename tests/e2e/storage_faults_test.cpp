// Storage that fails under the server: a write lock another program
// holds, and a full disk. Reads go on, the failed writes are refused and
// change nothing, every failure is logged with its request kind and never
// with the password.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/child_conditions.h"
#include "tests/e2e/processes.h"
#include "tests/e2e/raw_client.h"
#include "tests/e2e/write_lock_holder.h"
#include "tests/support/child_process.h"

namespace {

constexpr const char* kPassword = "busy-store-secret";
constexpr int kBusyWaitMs = 400;

// Writes fail after the bounded wait (each on its own, not one after the
// other) and succeed again once the lock is gone.
TEST(StorageFaults, ReadsAnswerAndWritesFailWithinTheWaitWhileAnotherProgramHoldsTheLock) {
  TempFolder folder;
  const std::string db = folder.File("db.sqlite");
  ServerProcess server;
  // Threads enough that the writes below all run at once.
  ASSERT_TRUE(server.Start(db, {"--busy-wait", std::to_string(kBusyWaitMs), "--workers", "8"}, kPassword));
  ASSERT_EQ(Request("insert name=before", 0, kPassword), 0);

  WriteLockHolder lock(db);
  ASSERT_TRUE(lock.holding());

  // Several writes at once: each ends within its own wait, none queues
  // behind the others' waits.
  std::vector<std::thread> writers;
  std::vector<int> statuses(4, 0);
  std::vector<long> elapsed(statuses.size(), 0);
  for (std::size_t i = 0; i < statuses.size(); ++i) {
    writers.emplace_back([&, i] {
      const auto start = TestClock::now();
      const std::string request = i % 2 == 0 ? "insert name=during" + std::to_string(i) : "remove name=before";
      statuses[i] = Request(request, 0, kPassword);
      elapsed[i] = MsSince(start);
    });
  }
  // Meanwhile the reads see the last committed state at once.
  int status = -1;
  EXPECT_EQ(SelectNames("", 0, status, kPassword), std::vector<std::string>{"before"});
  EXPECT_EQ(status, 0);
  std::string info;
  EXPECT_EQ(Request("DBinfo", 0, kPassword, &info), 0);
  EXPECT_NE(info.find("Database 0: 1 record."), std::string::npos) << info;
  for (auto& writer : writers) writer.join();
  for (std::size_t i = 0; i < statuses.size(); ++i) {
    EXPECT_GT(statuses[i], 0) << "write " << i << " was not refused";
    EXPECT_NE(statuses[i], 'p');
    EXPECT_GE(elapsed[i], kBusyWaitMs - 50) << "write " << i << " gave up before the wait";
    EXPECT_LT(elapsed[i], 3 * kBusyWaitMs) << "write " << i << " waited behind the others";
  }

  lock.Release();
  EXPECT_EQ(Request("insert name=after", 0, kPassword), 0);
  EXPECT_EQ(SelectNames("", 0, status, kPassword), (std::vector<std::string>{"after", "before"}));

  const std::string log = server.Log();
  EXPECT_NE(log.find("storage failure in insert (database 0)"), std::string::npos) << log;
  EXPECT_NE(log.find("storage failure in remove (database 0)"), std::string::npos) << log;
  EXPECT_EQ(log.find(kPassword), std::string::npos) << log;
}

TEST(StorageFaults, AFullDiskRefusesTheWriteAndDBinfoSaysSo) {
  if (geteuid() != 0) GTEST_SKIP() << "a private memory disk needs root";
  TempFolder folder;
  const std::string disk = folder.File("disk");
  ASSERT_EQ(mkdir(disk.c_str(), 0700), 0);
  ServerProcess server;
  server.SetChildSetUp(SmallDiskOver(disk, 160 * 1024));
  ASSERT_TRUE(server.Start(disk + "/db.sqlite", {}, kPassword));

  std::vector<std::string> acknowledged;
  int refusal = 0;
  for (int i = 0; i < 2000 && refusal == 0; ++i) {
    const std::string name = "r" + std::to_string(1000 + i);
    const int status = Request("insert name=" + name + " info=" + std::string(200, 'i'), 0, kPassword);
    ASSERT_GE(status, 0) << "no answer";
    if (status == 0) {
      acknowledged.push_back(name);
    } else {
      refusal = status;
    }
  }
  ASSERT_NE(refusal, 0) << "the disk never filled";
  EXPECT_NE(refusal, 'p');

  std::string info;
  ASSERT_EQ(Request("DBinfo", 0, kPassword, &info), 0);
  EXPECT_NE(info.find("Database 0: " + std::to_string(acknowledged.size()) +
                      " records. The last write failed: the disk is full."),
            std::string::npos)
      << info;
  int status = -1;
  EXPECT_EQ(SelectNames("", 0, status, kPassword), acknowledged);
  EXPECT_EQ(status, 0);
  const std::string log = server.Log();
  EXPECT_NE(log.find("storage failure in insert (database 0)"), std::string::npos) << log;
  EXPECT_EQ(log.find(kPassword), std::string::npos) << log;
}

}  // namespace
