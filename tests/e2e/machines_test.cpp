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

#include "tests/e2e/processes.h"
#include "tests/e2e/raw_client.h"
#include "tests/support/child_process.h"
#include "tests/support/pg_cluster.h"

namespace {

using Clock = std::chrono::steady_clock;

// In a child that has just left for a new network namespace: its loopback
// starts down.
bool BringLoopbackUp() {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq request{};
  std::snprintf(request.ifr_name, IFNAMSIZ, "lo");
  bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags |= IFF_UP;
  up = up && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  close(fd);
  return up;
}

// One dbserver in a network namespace of its own.
class Machine {
 public:
  Machine(const std::string& store, const std::string& log) : log_(log) {
    std::vector<std::string> args = {DBSERVER_PATH, "--store", store, "--workers", "8"};
    std::vector<char*> argv = ArgvOf(args);
    pid_ = fork();
    if (pid_ == 0) {
      const int out = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out >= 0) dup2(out, STDERR_FILENO), dup2(out, STDOUT_FILENO);
      if (unshare(CLONE_NEWNET) != 0 || !BringLoopbackUp()) _exit(126);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  ~Machine() {
    if (namespace_ >= 0) close(namespace_);
    KillAndReap(pid_);
  }
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Waits (bounded) for the server's word that it serves.
  bool WaitUntilServing() {
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::seconds(20)) {
      if (Log().find("dbserver: serving") != std::string::npos) {
        namespace_ = open(("/proc/" + std::to_string(pid_) + "/ns/net").c_str(), O_RDONLY | O_CLOEXEC);
        return namespace_ >= 0;
      }
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Runs `work` on the calling thread from inside this machine's network.
  void Inside(const std::function<void()>& work) const {
    const int home = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(home, 0);
    ASSERT_EQ(setns(namespace_, CLONE_NEWNET), 0);
    work();
    EXPECT_EQ(setns(home, CLONE_NEWNET), 0);
    close(home);
  }

  int Request(const std::string& text, std::string* payload = nullptr) const {
    int status = -1;
    Inside([&] { status = ::Request(text, 0, "", payload); });
    return status;
  }

  std::vector<std::string> Select(const std::string& criteria) const {
    std::vector<std::string> names;
    Inside([&] {
      int status = 0;
      names = SelectNames(criteria, 0, status);
      EXPECT_EQ(status, 0) << criteria;
    });
    return names;
  }

  std::string Log() const {
    std::ifstream in(log_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::string log_;
  pid_t pid_ = -1;
  int namespace_ = -1;
};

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
