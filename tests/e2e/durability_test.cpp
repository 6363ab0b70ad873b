// Inserts acknowledged by a server that is then killed outright are all
// there after a restart.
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

TEST(Durability, NoAcknowledgedInsertIsLostWhenTheServerIsKilled) {
  TempFolder folder;
  const std::string db = folder.File("db.sqlite");
  std::mt19937 random(std::random_device{}());
  std::set<std::string> acknowledged;
  std::set<std::string> removed;
  std::mutex lock;
  // A remove cut off by the kill may or may not have been carried out.
  std::set<std::string> undecided;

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
          std::lock_guard<std::mutex> guard(lock);
          acknowledged.insert(name);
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
  int status = 0;
  const std::vector<std::string> names = SelectNames("", 0, status);
  ASSERT_EQ(status, 0);
  const std::set<std::string> present(names.begin(), names.end());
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
