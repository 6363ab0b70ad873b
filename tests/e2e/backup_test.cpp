// `dbserver --db STORE --backup COPY` beside a serving server: a copy taken
// while ten clients insert is sound and holds every insert acknowledged
// before it began; copies that must not be made are refused and leave
// every file as it was.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/processes.h"
#include "tests/e2e/raw_client.h"

namespace {

// The answer of PRAGMA integrity_check, or why it could not be asked.
std::string IntegrityCheck(const std::string& path) {
  // Opening read-only cannot change the file and, lacking the create flag, fails on a missing
  // path. The handle is closed even on failure because open may still allocate one.
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return "cannot open";
  }
  sqlite3_stmt* stmt = nullptr;
  std::string answer = "no answer";
  // Only the first row is read. It is "ok" for a sound file, otherwise the first problem found.
  if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW) {
    answer = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  }
  // Finalizing a null statement, left when prepare fails, is a no-op.
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return answer;
}

bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

// The backup is its own server process, given 60 seconds to exit.
ServerExit RunBackup(const std::string& store, const std::string& copy) {
  return RunServerToExit({"--db", store, "--backup", copy}, nullptr, 60000);
}

bool ExitedWith(const ServerExit& run, int code) {
  return run.exited && WIFEXITED(run.status) && WEXITSTATUS(run.status) == code;
}

TEST(Backup, ACopyTakenWhileTenClientsInsertHoldsEveryEarlierInsert) {
  TempFolder folder;
  const std::string store = folder.File("live.sqlite");
  const std::string copy = folder.File("copy.sqlite");
  ServerProcess server;
  ASSERT_TRUE(server.Start(store));

  std::mutex lock;
  std::set<std::string> acknowledged;
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < 10; ++c) {
    clients.emplace_back([&, c] {
      // Bounded: a fixed number of inserts at most.
      for (int i = 0; i < 200000 && !stop; ++i) {
        const std::string name = "c" + std::to_string(c) + "n" + std::to_string(i);
        // A client stops at its first failed insert. The failure count then fails the test.
        if (Request("insert name=" + name + " group=" + std::to_string(i) + " rating=1.2 info=x") != 0) {
          ++failures;
          return;
        }
        // A name is recorded only after its insert was answered with 0, so the set holds only
        // stored records.
        std::lock_guard<std::mutex> guard(lock);
        acknowledged.insert(name);
      }
    });
  }
  const auto acknowledgedCount = [&] {
    std::lock_guard<std::mutex> guard(lock);
    return acknowledged.size();
  };
  // Wait (bounded) until the store holds some thousands of records, so the
  // copy has pages enough to overlap the inserts.
  for (int wait = 0; wait < 6000 && acknowledgedCount() < 3000 && failures == 0; ++wait) {
    // The wait lasts at most 6000 × 10 ms = 60 s, and ends early on any failure.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The snapshot is taken under the lock just before the copy starts. Every name in it was
  // acknowledged earlier, so the copy must hold each one.
  std::set<std::string> before;
  {
    std::lock_guard<std::mutex> guard(lock);
    before = acknowledged;
  }
  const ServerExit backup = RunBackup(store, copy);
  // A count above the snapshot's size shows inserts were served while the copy ran.
  const std::size_t afterBackup = acknowledgedCount();
  stop = true;
  for (std::thread& client : clients) client.join();

  ASSERT_TRUE(ExitedWith(backup, 0)) << backup.output;
  EXPECT_NE(backup.output.find("backed up"), std::string::npos) << backup.output;
  EXPECT_EQ(failures, 0);
  EXPECT_GE(before.size(), 3000u);
  EXPECT_GT(afterBackup, before.size()) << "no insert was served while the copy was taken";
  EXPECT_EQ(IntegrityCheck(copy), "ok");
  struct stat info;
  ASSERT_EQ(stat(copy.c_str(), &info), 0);
  // None of the group or other permission bits (0077) may be set.
  EXPECT_EQ(info.st_mode & 0077, 0u) << "the copy holds every record: its owner's only";

  // The live server is stopped before a server is started on the copy. The SelectNames below then
  // reads the copy.
  server.Signal(SIGTERM);
  int status = 0;
  ASSERT_TRUE(server.WaitForExit(10000, status));

  ServerProcess restored;
  ASSERT_TRUE(restored.Start(copy));
  int selectStatus = 0;
  // An empty criterion selects every name in database 0.
  const std::vector<std::string> names = SelectNames("", 0, selectStatus);
  ASSERT_EQ(selectStatus, 0);
  const std::set<std::string> held(names.begin(), names.end());
  std::size_t missing = 0;
  for (const std::string& name : before) missing += held.count(name) == 0 ? 1 : 0;
  EXPECT_EQ(missing, 0u) << "of " << before.size() << " inserts acknowledged before the backup";
  std::size_t unknown = 0;
  {
    std::lock_guard<std::mutex> guard(lock);
    // Each client has at most one insert outstanding, so ten clients allow at most ten stored
    // names that were never acknowledged.
    for (const std::string& name : held) unknown += acknowledged.count(name) == 0 ? 1 : 0;
  }
  // An insert cut off by the stop may have been stored unacknowledged.
  EXPECT_LE(unknown, 10u);
  // The restored copy must also accept a new insert.
  EXPECT_EQ(Request("insert name=after-restore"), 0) << "the copy takes writes";
}

// The store is made by a real server holding one record, "kept". The server is stopped so the last
// case can copy with no server running.
TEST(Backup, RefusesCopiesThatWouldHarmAFileAndLeavesEveryFileAsItWas) {
  TempFolder folder;
  const std::string store = folder.File("live.sqlite");
  {
    ServerProcess server;
    ASSERT_TRUE(server.Start(store));
    ASSERT_EQ(Request("insert name=kept"), 0);
    server.Signal(SIGTERM);
    int status = 0;
    ASSERT_TRUE(server.WaitForExit(10000, status));
  }
  const std::string other = folder.File("other.txt");
  // other.txt holds plain text, which is not a database.
  ASSERT_EQ(system(("printf keep > " + other).c_str()), 0);

  const struct {
    const char* what;
    std::string store;
    std::string copy;
    const char* message;
  } cases[] = {
      {"onto the store itself", store, store, "exists"},
      {"onto another file", store, other, "exists"},
      {"of a missing store", folder.File("missing.sqlite"), folder.File("c1.sqlite"), "cannot open"},
      {"of a file that is no database", other, folder.File("c2.sqlite"), "cannot copy"},
      {"into a missing folder", store, folder.File("no/such/c3.sqlite"), "cannot create"},
  };
  // Each refusal must exit with code 1 and print its own message fragment.
  for (const auto& c : cases) {
    const ServerExit run = RunBackup(c.store, c.copy);
    EXPECT_TRUE(ExitedWith(run, 1)) << c.what << ": " << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.what << ": " << run.output;
  }
  EXPECT_FALSE(Exists(folder.File("missing.sqlite"))) << "a missing store was created";
  EXPECT_FALSE(Exists(folder.File("c1.sqlite")));
  EXPECT_FALSE(Exists(folder.File("c2.sqlite"))) << "a failed copy was left behind";
  // A refused copy onto the store itself must leave the store sound.
  EXPECT_EQ(IntegrityCheck(store), "ok");

  // Without a server the copy is made all the same.
  const std::string copy = folder.File("quiet.sqlite");
  const ServerExit quiet = RunBackup(store, copy);
  ASSERT_TRUE(ExitedWith(quiet, 0)) << quiet.output;
  ServerProcess restored;
  ASSERT_TRUE(restored.Start(copy));
  int status = 0;
  // The quiet copy holds exactly the one record stored before.
  EXPECT_EQ(SelectNames("", 0, status), std::vector<std::string>{"kept"});
}

}  // namespace
