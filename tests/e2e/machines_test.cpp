// Several machines sharing one PostgreSQL database, tested on one: three
// dbserver processes, each in a network namespace of its own (so each has
// its own 127.0.0.1:5555, as a machine would), against the test cluster.
// The test talks to each server from inside that server's namespace.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/machine.h"
#include "tests/e2e/processes.h"
#include "tests/e2e/raw_client.h"
#include "tests/support/child_process.h"
#include "tests/support/pg_cluster.h"

namespace {

TEST(Machines, ThreeServersOnOneDatabaseSeeOneAnother) {
  RECDB_NEED_PG_CLUSTER();
  if (geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
  std::string error;
  const std::string store = FreshPgDatabase(error);
  ASSERT_FALSE(store.empty()) << error;
  TempFolder folder;
  std::vector<std::unique_ptr<Machine>> machines;
  for (int m = 0; m < 3; ++m) {
    machines.push_back(std::make_unique<Machine>(store, folder.File("server" + std::to_string(m) + ".log")));
  }
  for (auto& machine : machines) ASSERT_TRUE(machine->WaitUntilServing()) << machine->Log();

  // Written through one, read through the others.
  for (int m = 0; m < 3; ++m) {
    const std::string name = "from" + std::to_string(m);
    ASSERT_EQ(machines[m]->Request("insert name=" + name + " group=" + std::to_string(m)), 0);
    for (const auto& other : machines) EXPECT_EQ(other->Select("name=" + name), std::vector<std::string>{name});
  }

  // The same name at the same moment through two machines: accepted once.
  constexpr int kRaces = 40;
  int accepted[2] = {0, 0};
  for (int race = 0; race < kRaces; ++race) {
    const std::string request = "insert name=race" + std::to_string(race);
    std::atomic<int> ready{0};
    int status[2] = {-1, -1};
    std::vector<std::thread> racers;
    for (int side = 0; side < 2; ++side) {
      racers.emplace_back([&, side] {
        ++ready;
        while (ready.load() < 2) {
        }
        status[side] = machines[side + 1]->Request(request);
      });
    }
    for (auto& racer : racers) racer.join();
    EXPECT_EQ((status[0] == 0) + (status[1] == 0), 1) << request << ": " << status[0] << ", " << status[1];
    EXPECT_TRUE(status[0] >= 0 && status[1] >= 0);
    accepted[0] += status[0] == 0;
    accepted[1] += status[1] == 0;
  }

  std::vector<std::string> answers;
  for (const auto& machine : machines) {
    std::string payload;
    ASSERT_EQ(machine->Request("DBinfo", &payload), 0);
    answers.push_back(payload);
  }
  EXPECT_NE(answers[0].find("Database 0: " + std::to_string(3 + kRaces) + " records."), std::string::npos);
  EXPECT_EQ(answers[1], answers[0]);
  EXPECT_EQ(answers[2], answers[0]);
  EXPECT_EQ(machines[0]->Select("name=race*").size(), static_cast<std::size_t>(kRaces));
}

}  // namespace
