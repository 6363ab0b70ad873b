// Attacks a hostile local user can make on the server's resources, one
// row each, every one bounded in time, with a normal client inserting
// beside it: its inserts must keep being answered while the attack runs,
// and the resource the attack aims at must stay within its bound.
#include <gtest/gtest.h>
#include <dirent.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/pg_cluster.h"
#include "tests/support/client_program.h"
#include "tests/e2e/processes.h"
#include "tests/e2e/raw_client.h"
#include "protocol/request_frame.h"

namespace {

using std::chrono::milliseconds;

std::int64_t FileBytes(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? static_cast<std::int64_t>(status.st_size) : 0;
}

bool OnPostgres() {
  const char* store = std::getenv("RECDB_E2E_STORE");
  return store != nullptr && std::string(store) == "postgresql";
}

// The descriptors a process holds open.
int OpenDescriptors(pid_t pid) {
  DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  if (dir == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count;
}

// Inserts a record every 50 ms until stopped, timing each answer.
class NormalClient {
 public:
  explicit NormalClient(const std::string& password)
      : thread_([this, password] {
          for (int i = 0; !stop_; ++i) {
            const auto start = TestClock::now();
            const int status = Request("insert name=normal" + std::to_string(i), 0, password);
            const long ms = MsSince(start);
            if (status != 0) ++failures_;
            slowest_ = std::max(slowest_.load(), ms);
            ++done_;
            std::this_thread::sleep_for(milliseconds(50));
          }
        }) {}
  ~NormalClient() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int done() const { return done_; }
  int failures() const { return failures_; }
  long slowest() const { return slowest_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> done_{0};
  std::atomic<int> failures_{0};
  std::atomic<long> slowest_{0};
  std::thread thread_;
};

// A select read slowly, a few KiB every 50 ms, for at most `lifeMs`; the
// connection is then closed, mid-answer or not.
void SlowRead(int lifeMs) {
  const int fd = ConnectToServer(4096);
  if (fd < 0) return;
  const std::string frame = EncodeRequestFrame("", 0, "select");
  if (send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size())) {
    const auto start = TestClock::now();
    char buffer[4096];
    while (MsSince(start) < lifeMs) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 50) > 0 && recv(fd, buffer, sizeof buffer, 0) <= 0) break;
      std::this_thread::sleep_for(milliseconds(50));
    }
  }
  close(fd);
}

class Attacks : public ::testing::Test {
 protected:
  void SetUp() override {
    // Some attacks hold over a thousand sockets at once.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }

  void StartServer(const std::vector<std::string>& args, const std::string& password = "") {
    password_ = password;
    ASSERT_TRUE(server_.Start(db(), args, password)) << "no server on port 5555 (or the port was taken)";
  }
  std::string db() const { return folder_.File("db.sqlite"); }

  // `count` records of about 250 bytes, four clients at once.
  void Fill(int count, const std::string& prefix = "r") {
    std::atomic<int> failures{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w) {
      writers.emplace_back([&, w] {
        for (int i = w; i < count; i += 4) {
          if (Request("insert name=" + prefix + std::to_string(100000 + i) + " info=" + std::string(220, 'i')) != 0) {
            ++failures;
          }
        }
      });
    }
    for (auto& writer : writers) writer.join();
    ASSERT_EQ(failures.load(), 0);
  }

  // Runs `attack` with a normal client inserting beside it; the client's
  // every insert is answered, none of them after a pause that only a
  // held-up server makes.
  void BesideANormalClient(const std::function<void()>& attack) {
    NormalClient normal(password_);
    attack();
    normal.Stop();
    EXPECT_GT(normal.done(), 0);
    EXPECT_EQ(normal.failures(), 0);
    EXPECT_LT(normal.slowest(), 3000) << "the normal client's slowest insert, in ms";
  }

  TempFolder folder_;
  ServerProcess server_;
  std::string password_;
};

// Readers that overlap without a break, each holding its snapshot while
// writers keep writing: the log stays within a few times its limit and
// goes back under it once the readers stop.
TEST_F(Attacks, OverlappingReadersKeepTheLogBounded) {
  if (OnPostgres()) GTEST_SKIP() << "the write-ahead log is SQLite's";
  constexpr std::int64_t kLimit = std::int64_t{1} << 20;
  StartServer({"--wal-limit", "1", "--timeout", "10"});
  Fill(4000);  // about 1 MB per answer
  const std::string wal = db() + "-wal";
  std::int64_t largest = 0;
  BesideANormalClient([&] {
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int w = 0; w < 2; ++w) {
      threads.emplace_back([&, w] {
        for (int i = 0; !stop; ++i) Request("insert name=w" + std::to_string(w) + "x" + std::to_string(i) +
                                            " info=" + std::string(220, 'w'));
      });
    }
    threads.emplace_back([&] {
      std::vector<std::thread> readers;
      while (!stop) {
        readers.emplace_back([] { SlowRead(1500); });
        std::this_thread::sleep_for(milliseconds(300));
      }
      for (auto& reader : readers) reader.join();
    });
    const auto start = TestClock::now();
    while (MsSince(start) < 6000) {
      largest = std::max(largest, FileBytes(wal));
      std::this_thread::sleep_for(milliseconds(20));
    }
    stop = true;
    for (auto& thread : threads) thread.join();
  });
  EXPECT_LT(largest, 8 * kLimit) << "the log grew to " << largest << " bytes\n" << server_.Log();
  // Back under the limit soon after the readers stopped, with writes going on.
  const auto start = TestClock::now();
  std::int64_t now = FileBytes(wal);
  for (int i = 0; now > kLimit && MsSince(start) < 10000; ++i) {
    Request("insert name=after" + std::to_string(i));
    std::this_thread::sleep_for(milliseconds(50));
    now = FileBytes(wal);
  }
  EXPECT_LE(now, kLimit) << "the log stayed at " << now << " bytes";
}

// Many whole-database selects whose readers take nothing: the store
// sessions stay within their cap (the answers that waited longest are
// dropped to make room), and the descriptors go back to their idle count
// once the readers leave.
TEST_F(Attacks, UnreadSelectsBeyondTheSessionCapHoldNoMoreSessions) {
  constexpr int kSessions = 8;
  constexpr int kReaders = 40;
  StartServer({"--workers", "2", "--store-sessions", std::to_string(kSessions), "--timeout", "30"});
  Fill(8000);  // about 2 MB per answer, far more than the socket buffers take
  const int idle = OpenDescriptors(server_.pid());
  ASSERT_GT(idle, 0);
  int during = 0;
  int dropped = 0;
  BesideANormalClient([&] {
    std::vector<int> fds;
    const std::string frame = EncodeRequestFrame("", 0, "select");
    for (int i = 0; i < kReaders; ++i) {
      const int fd = ConnectToServer(4096);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(send(fd, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
      char status = 1;
      // Each answer begins (or its connection is dropped for the next).
      if (recv(fd, &status, 1, 0) != 1) ++dropped;
      fds.push_back(fd);
    }
    during = OpenDescriptors(server_.pid());
    if (OnPostgres()) {
      std::string error;
      EXPECT_TRUE(PgClusterCommand("SELECT 1", error)) << "the cluster took no new connection: " << error;
    }
    for (int fd : fds) close(fd);
  });
  // Each reader's socket, and no more sessions than the cap (three files
  // each with SQLite, one socket with PostgreSQL).
  EXPECT_LE(during, idle + kReaders + 3 * kSessions) << "descriptors at idle: " << idle;
  const auto start = TestClock::now();
  int now = OpenDescriptors(server_.pid());
  // The engine keeps the files of closed sessions for reuse, at most the
  // cap's worth; 40 sessions' would be 120.
  constexpr int kSlack = 3 * kSessions;
  while (now > idle + kSlack && MsSince(start) < 10000) {
    std::this_thread::sleep_for(milliseconds(50));
    now = OpenDescriptors(server_.pid());
  }
  EXPECT_LE(now, idle + kSlack) << "descriptors at idle: " << idle;
  // Under SQLite the answers outlast the socket buffers, so sessions run
  // out and the oldest answers are dropped.
  if (!OnPostgres()) {
    const std::string log = server_.Log();
    EXPECT_NE(log.find("dropped the answer that had waited longest on its reader"), std::string::npos) << log;
  }
}

// A thousand connections guessing the password at once: refused for the
// whole server at its budget, the guessers beyond it dropped, while the
// right password goes through unslowed.
TEST_F(Attacks, AThousandGuessersAreRefusedAtTheServersPace) {
  StartServer({}, "the right one");
  constexpr int kGuessers = 1000;
  std::vector<long> refusedAt;  // ms after the guesses went out
  int dropped = 0;
  BesideANormalClient([&] {
    std::vector<int> fds;
    for (int i = 0; i < kGuessers; ++i) {
      const int fd = ConnectToServer();
      ASSERT_GE(fd, 0) << "connection " << i;
      fds.push_back(fd);
    }
    const auto start = TestClock::now();
    for (int i = 0; i < kGuessers; ++i) {
      const std::string frame = EncodeRequestFrame("guess" + std::to_string(i), 0, "DBinfo");
      send(fds[i], frame.data(), frame.size(), MSG_NOSIGNAL);
    }
    std::vector<pollfd> open;
    for (int fd : fds) open.push_back({fd, POLLIN, 0});
    while (!open.empty() && MsSince(start) < 15000) {
      if (poll(open.data(), open.size(), 100) <= 0) continue;
      for (std::size_t i = 0; i < open.size();) {
        if (open[i].revents == 0) {
          ++i;
          continue;
        }
        char status = 0;
        if (recv(open[i].fd, &status, 1, 0) == 1 && status == 'p') {
          refusedAt.push_back(MsSince(start));
        } else {
          ++dropped;
        }
        close(open[i].fd);
        open[i] = open.back();
        open.pop_back();
      }
    }
    for (const pollfd& left : open) close(left.fd);
    ASSERT_TRUE(open.empty()) << open.size() << " guessers were neither answered nor dropped";
  });
  EXPECT_EQ(static_cast<int>(refusedAt.size()) + dropped, kGuessers);
  EXPECT_GT(refusedAt.size(), 0u);
  // By any moment of the run, no more refusals had come than the budget
  // allows since the guesses went out, with a small burst. A refusal is
  // seen here no sooner than it was sent, so a slow reader that takes
  // several at once can only make this easier to hold, never fail it.
  std::sort(refusedAt.begin(), refusedAt.end());
  for (std::size_t k = 1; k <= refusedAt.size(); ++k) {
    const long allowed = 5 + refusedAt[k - 1] * 20 / 1000;
    ASSERT_LE(static_cast<long>(k), allowed) << "refusals by " << refusedAt[k - 1] << " ms";
  }
  const auto start = TestClock::now();
  EXPECT_EQ(Request("DBinfo", 0, "the right one"), 0);
  EXPECT_LT(MsSince(start), 200) << "the right password was slowed";
}

// A name pattern over 63 bytes is refused by the server's select and by
// the client's reselect alike, never cut to a pattern without its "*".
TEST_F(Attacks, LongNamePatternsAreRefusedOnBothSides) {
  StartServer({});
  const std::string p63(63, 'P');
  BesideANormalClient([&] {
    ASSERT_EQ(Request("insert name=" + p63), 0);
    ASSERT_EQ(Request("insert name=" + std::string(62, 'Q')), 0);
    for (const std::string& pattern : {p63 + "Z*", "*" + std::string(70, 'Q')}) {
      int status = -1;
      EXPECT_TRUE(SelectNames("name=" + pattern + " end", 0, status).empty()) << pattern;
      EXPECT_EQ(status, 1) << pattern;
    }
    const ClientRun run = RunClient("select\nreselect name=" + p63 + "Z* end\nprint name end\nexit\n", folder_.path());
    EXPECT_NE(run.output.find("!: Error: in reselecting: -7."), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(" > " + p63), std::string::npos) << "the selection was changed: " << run.output;
  });
}

}  // namespace
