// Clients that are idle, trickle their bytes, read slowly or stop reading,
// or guess the password, against a real server: none of them holds up
// anybody else, each is dropped or answered in its time, and a dropped
// reader's snapshot is released.
#include <gtest/gtest.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "protocol/request_frame.h"
#include "protocol/wire_format.h"
#include "tests/e2e/processes.h"
#include "tests/e2e/raw_client.h"
#include "tests/support/client_program.h"

namespace {

using Clock = std::chrono::steady_clock;

long MsSince(Clock::time_point start) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// This test process holds over a thousand sockets at once.
void RaiseOwnDescriptorLimit() {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

// Sockets that connect and then say nothing (or nothing more).
class Sockets {
 public:
  ~Sockets() {
    for (int fd : fds_) close(fd);
  }
  bool Open(int count, int receiveBuffer = 0) {
    for (int i = 0; i < count; ++i) {
      const int fd = ConnectToServer(receiveBuffer);
      if (fd < 0) return false;
      fds_.push_back(fd);
    }
    return true;
  }
  const std::vector<int>& fds() const { return fds_; }

 private:
  std::vector<int> fds_;
};

// True when the server has closed `fd` (bytes it sent before are skipped),
// within `timeoutMs`.
bool ClosedByServer(int fd, int timeoutMs) {
  const auto start = Clock::now();
  char buffer[65536];
  while (MsSince(start) < timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return true;
  }
  return false;
}

// The busy flag of a full checkpoint from a connection of its own: 0 when
// the whole log went back into the file, 1 while a reader still needs it.
int CheckpointBusy(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_stmt* stmt = nullptr;
  int busy = -1;
  if (sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
      sqlite3_prepare_v2(db, "PRAGMA wal_checkpoint(TRUNCATE)", -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW) {
    busy = sqlite3_column_int(stmt, 0);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return busy;
}

class SlowClientsTest : public ::testing::Test {
 protected:
  void SetUp() override { RaiseOwnDescriptorLimit(); }

  void StartServer(const std::vector<std::string>& args, const std::string& password = "") {
    ASSERT_TRUE(server_.Start(db(), args, password)) << "no server on port 5555 (or the port was taken)";
  }
  std::string db() const { return folder_.File("db.sqlite"); }

  // Inserts `count` records of about 250 bytes each, four clients at once.
  void Fill(int count) {
    std::atomic<int> failures{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w) {
      writers.emplace_back([&, w] {
        for (int i = w; i < count; i += 4) {
          if (Request("insert name=r" + std::to_string(100000 + i) + " info=" + std::string(220, 'i')) != 0) {
            ++failures;
          }
        }
      });
    }
    for (auto& writer : writers) writer.join();
    ASSERT_EQ(failures.load(), 0);
  }

  TempFolder folder_;
  ServerProcess server_;
};

TEST_F(SlowClientsTest, IdleAndTricklingConnectionsHoldUpNoInsert) {
  // Long enough that no idle connection is dropped while the test runs:
  // only the loop itself can keep them from blocking the inserts.
  StartServer({"--timeout", "60"});
  Sockets idle;
  ASSERT_TRUE(idle.Open(1000));
  Sockets trickling;
  ASSERT_TRUE(trickling.Open(100));
  // Each sends a frame of 264 bytes, one byte per 100 ms: never whole
  // while the test runs.
  const std::string frame = EncodeRequestFrame("", 0, std::string(255, 'x'));
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    for (std::size_t at = 0; at < frame.size() && !done; ++at) {
      for (int fd : trickling.fds()) send(fd, &frame[at], 1, MSG_NOSIGNAL);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });

  long slowest = 0;
  for (int i = 0; i < 100; ++i) {
    const auto start = Clock::now();
    ASSERT_EQ(Request("insert name=raw" + std::to_string(i)), 0);
    slowest = std::max(slowest, MsSince(start));
  }
  std::string lines;
  for (int i = 0; i < 100; ++i) lines += "insert name=cli" + std::to_string(i) + "\n";
  const ClientRun run = RunClient(lines + "exit\n", folder_.path(), 30000);
  done = true;
  trickle.join();

  ASSERT_TRUE(run.exited);
  std::size_t acknowledged = 0;
  for (std::size_t at = 0; (at = run.output.find(":: New Data is inserted successfully.", at)) != std::string::npos;
       ++at) {
    ++acknowledged;
  }
  EXPECT_EQ(acknowledged, 100u) << run.output;
  // Generous for a loaded machine and for memcheck's pace, and far below
  // what waiting behind the idle connections would cost (their whole minute).
  EXPECT_LT(slowest, 5000) << "the slowest insert took " << slowest << " ms";
  // The idle connections are all still open: nobody was dropped to make
  // the inserts go.
  for (int fd : idle.fds()) {
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0);
  }
}

TEST_F(SlowClientsTest, AtTheCapTheLongestWaitingIdleConnectionMakesRoom) {
  StartServer({"--timeout", "60", "--max-connections", "64"});
  Sockets idle;
  ASSERT_TRUE(idle.Open(200));
  // Every newcomer pushed out the oldest idle one; a new client is served.
  EXPECT_EQ(Request("insert name=newcomer"), 0);
  int status = 0;
  EXPECT_EQ(SelectNames("", 0, status), std::vector<std::string>{"newcomer"});
  // The first ones to arrive are the ones that were dropped.
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(ClosedByServer(idle.fds()[i], 5000)) << "idle connection " << i;
}

TEST_F(SlowClientsTest, SlowReadersOfALargeSelectHoldUpNoInsert) {
  // Sessions enough for every reader: this is about threads; the cap on
  // sessions, and the answers it drops, are the attack tests' concern.
  StartServer({"--timeout", "60", "--workers", "2", "--store-sessions", "40"});
  Fill(8000);  // about 2 MB per answer
  Sockets readers;
  ASSERT_TRUE(readers.Open(32, 4096));
  const std::string frame = EncodeRequestFrame("", 0, "select");
  for (int fd : readers.fds()) {
    ASSERT_EQ(send(fd, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
  }
  // Every reader has its answer begun (and then reads nothing more).
  for (int fd : readers.fds()) {
    char status = 1;
    ASSERT_EQ(recv(fd, &status, 1, 0), 1);
    EXPECT_EQ(status, 0);
  }
  // Readers that held a thread each would hold up the inserts for the
  // whole minute of their time-out; the bound leaves room for a loaded
  // machine and the sanitizer build, where the readers' first pieces are
  // still being made when the inserts begin.
  for (int i = 0; i < 20; ++i) {
    const auto start = Clock::now();
    ASSERT_EQ(Request("insert name=a" + std::to_string(i)), 0);
    EXPECT_LT(MsSince(start), 5000);
  }
  int status = 0;
  EXPECT_EQ(SelectNames("name=a1*", 0, status).size(), 11u);
  EXPECT_EQ(status, 0);
}

TEST_F(SlowClientsTest, AReaderThatStopsIsDroppedAndItsSnapshotReleased) {
  StartServer({"--timeout", "2"});
  // About 7 MB: more than the kernel's socket buffers take (at most 4 MB
  // here), so the answer really stalls.
  Fill(28000);
  Sockets reader;
  ASSERT_TRUE(reader.Open(1, 4096));
  const int fd = reader.fds()[0];
  const std::string frame = EncodeRequestFrame("", 0, "select");
  ASSERT_EQ(send(fd, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
  char status = 1;
  ASSERT_EQ(recv(fd, &status, 1, 0), 1);
  // A write after the snapshot began: the log cannot go back into the
  // file while the reader might still need the pages it replaces.
  ASSERT_EQ(Request("insert name=later"), 0);
  EXPECT_EQ(CheckpointBusy(db()), 1);
  // Reads nothing more: dropped after its time, the snapshot with it.
  const auto start = Clock::now();
  int busy = CheckpointBusy(db());
  while (busy != 0 && MsSince(start) < 15000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    busy = CheckpointBusy(db());
  }
  EXPECT_EQ(busy, 0);
  EXPECT_GE(MsSince(start), 1000) << "released long before the reader's time was up";
  // What the server had sent before the drop is still there to read; then
  // the connection ends, the answer without its end mark.
  const std::string rest = ReadRest(fd, 5000);
  std::vector<WireRecord> records;
  EXPECT_FALSE(ParseRecordStream(rest, records));
  EXPECT_EQ(Request("DBinfo"), 0);
}

TEST_F(SlowClientsTest, AWrongPasswordIsAnsweredLateAndCountedInTheLogAtMostOnceASecond) {
  StartServer({}, "right one");
  struct Case {
    const char* password;
    int status;
    bool delayed;
  } cases[] = {
      {"right one", 0, false},
      {"wrong", 'p', true},
      {"", 'p', true},
      {"right on", 'p', true},
      {"right one", 0, false},
  };
  for (const Case& c : cases) {
    const auto start = Clock::now();
    EXPECT_EQ(Request("DBinfo", 0, c.password), c.status) << c.password;
    const long took = MsSince(start);
    if (c.delayed) {
      EXPECT_GE(took, 200) << c.password;
    }
  }
  // A burst of guesses at once: each refused, and the log counts them in
  // a line or two rather than a line each.
  std::vector<std::thread> guessers;
  std::atomic<int> refused{0};
  for (int g = 0; g < 20; ++g) {
    guessers.emplace_back([&, g] {
      if (Request("DBinfo", 0, "guess" + std::to_string(g)) == 'p') ++refused;
    });
  }
  for (auto& guesser : guessers) guesser.join();
  EXPECT_EQ(refused.load(), 20);
  // Wait for the last count to reach the log (it is due within a second).
  const auto start = Clock::now();
  long counted = 0;
  std::size_t lines = 0;
  while (MsSince(start) < 5000) {
    const std::string log = server_.Log();
    counted = 0;
    lines = 0;
    for (std::size_t at = 0; (at = log.find("wrong password: ", at)) != std::string::npos;) {
      at += 16;
      counted += std::stol(log.substr(at));
      ++lines;
    }
    if (counted >= 23) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(counted, 23);
  EXPECT_LE(lines, 6u);
  EXPECT_EQ(server_.Log().find("guess"), std::string::npos) << "no password enters the log";
}

TEST_F(SlowClientsTest, StartRefusesAnEmptyPasswordVariableAndTooFewDescriptors) {
  TempFolder other;
  struct Case {
    std::string command;
    int exitCode;
    const char* says;
  } cases[] = {
      {"DBSERVER_PASSWORD= " + std::string(DBSERVER_PATH) + " --db " + other.File("a.sqlite"), 2,
       "DBSERVER_PASSWORD"},
      {"ulimit -n 200 && " + std::string(DBSERVER_PATH) + " --db " + other.File("b.sqlite") +
           " --max-connections 1000",
       1, "descriptor limit"},
  };
  for (const Case& c : cases) {
    FILE* pipe = popen(("(" + c.command + ") 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    const int status = pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.exitCode) << c.command << "\n" << output;
    EXPECT_NE(output.find(c.says), std::string::npos) << output;
  }
  EXPECT_FALSE(PortAnswers());
}

}  // namespace
