// Many clients at once against one server: every request answered
// correctly, no record lost or doubled.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/processes.h"
#include "tests/e2e/raw_client.h"

namespace {

// Fifty threads each send a thousand requests to one server under a name prefix of their own,
// keeping a tally of how many of their records should exist. Afterwards one select of everything
// must return exactly the sum of those tallies, with no name twice.
constexpr int kClients = 50;
constexpr int kRequestsPerClient = 1000;

TEST(Load, FiftyClientsOfAThousandRequestsEach) {
  TempFolder folder;
  ServerProcess server;
  ASSERT_TRUE(server.Start(folder.File("db.sqlite")));

  std::atomic<int> failures{0};
  std::atomic<int> inserted{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      const std::string prefix = "c" + std::to_string(c) + "-";
      int mine = 0;
      for (int i = 0; i < kRequestsPerClient; ++i) {
        // Mostly inserts; now and then a removal, a select of the
        // client's own records, and a DBinfo.
        if (i % 10 == 3) {
          // The name one below is always one this client inserted, because i−1 ends in 2, a case
          // no other branch takes; for example, i=3 removes c0-2. The tally drops even if the
          // remove fails.
          if (Request("remove name=" + prefix + std::to_string(i - 1)) != 0) ++failures;
          --mine;
        } else if (i % 50 == 7) {
          int status = 0;
          const std::vector<std::string> names = SelectNames("name=" + prefix + "*", 0, status);
          // The select must return exactly this client's current count, which checks that the
          // others' concurrent writes never touch its prefix.
          if (status != 0 || static_cast<int>(names.size()) != mine) ++failures;
        } else if (i % 100 == 11) {
          if (Request("DBinfo") != 0) ++failures;
        } else {
          const std::string text = "insert name=" + prefix + std::to_string(i) + " group=" + std::to_string(c);
          if (Request(text) != 0) {
            ++failures;
          } else {
            ++mine;
          }
        }
      }
      inserted += mine;
    });
  }
  for (auto& client : clients) client.join();
  EXPECT_EQ(failures.load(), 0) << server.Log();

  int status = 0;
  const std::vector<std::string> names = SelectNames("", 0, status);
  ASSERT_EQ(status, 0);
  // Each client sends 870 inserts and 100 removes, so a clean run ends with 50 × 770 = 38,500
  // names.
  EXPECT_EQ(static_cast<int>(names.size()), inserted.load());
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
}

}  // namespace
