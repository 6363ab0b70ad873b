// Inserts acknowledged by a server that is then killed outright are all
// there after a restart, and no refused insert left anything: writers at
// once are committed together, so this runs over batches.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/processes.h"
#include "tests/e2e/raw_client.h"

namespace {

// The group of an insert sent again under a name already taken.
constexpr int kRefusedGroup = 1000000;

TEST(Durability, NoAcknowledgedInsertIsLostWhenTheServerIsKilled) {
  TempFolder folder;
  const std::string db = folder.File("db.sqlite");
  std::mt19937 random(std::random_device{}());
  std::set<std::string> acknowledged;
  std::set<std::string> removed;
  std::mutex lock;
  // A remove cut off by the kill may or may not have been carried out.
  std::set<std::string> undecided;
  std::atomic<int> duplicatesTaken{0};

  for (int round = 0; round < 4; ++round) {
    ServerProcess server;
    ASSERT_TRUE(server.Start(db));
    std::atomic<bool> serverGone{false};
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w) {
      writers.emplace_back([&, w] {
        // Bounded: stops at the first request without an answer, or after
        // a fixed number of requests.
        for (int i = 0; i < 20000 && !serverGone; ++i) {
          const std::string name = "r" + std::to_string(round) + "w" + std::to_string(w) + "n" + std::to_string(i);
          const int status = Request("insert name=" + name + " group=" + std::to_string(i) + " info=x");
          if (status != 0) break;
          {
            std::lock_guard<std::mutex> guard(lock);
            acknowledged.insert(name);
          }
          // Every seventh name is sent again: refused, it must leave the
          // first record as it was.
          if (i % 7 == 3) {
            const int again = Request("insert name=" + name + " group=" + std::to_string(i + kRefusedGroup));
            if (again == 0) ++duplicatesTaken;
            if (again != 1) break;
          }
          std::lock_guard<std::mutex> guard(lock);
          // Every tenth record is removed again; its removal must last too.
          if (i % 10 == 9) {
            if (Request("remove name=" + name) != 0) {
              undecided.insert(name);
              break;
            }
            removed.insert(name);
          }
        }
      });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(50, 400)(random)));
    server.Signal(SIGKILL);
    int status = 0;
    ASSERT_TRUE(server.WaitForExit(10000, status));
    serverGone = true;
    for (auto& writer : writers) writer.join();
  }

  ServerProcess server;
  ASSERT_TRUE(server.Start(db));
  std::string payload;
  ASSERT_EQ(Request("select", 0, "", &payload), 0);
  std::vector<WireRecord> records;
  ASSERT_TRUE(ParseRecordStream(payload, records));
  std::set<std::string> present;
  for (const WireRecord& rec : records) {
    present.insert(rec.name);
    EXPECT_LT(rec.group, kRefusedGroup) << rec.name << " holds what a refused insert sent";
  }
  EXPECT_EQ(duplicatesTaken.load(), 0);
  std::size_t missing = 0;
  for (const std::string& name : acknowledged) {
    if (undecided.count(name) > 0) continue;
    const bool gone = removed.count(name) > 0;
    if (present.count(name) == (gone ? 1u : 0u)) ++missing;
  }
  EXPECT_EQ(missing, 0u) << "of " << acknowledged.size() << " acknowledged inserts";
  EXPECT_GT(acknowledged.size(), 0u);
}

}  // namespace
