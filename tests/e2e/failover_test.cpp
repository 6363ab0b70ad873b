// A team's set-up losing its database machine, under load: a primary and
// a synchronous standby with automatic failover (scripts/failover_cluster.sh),
// two dbservers on them (one over TCP, one over Unix sockets, each on a
// "machine" of its own) and several clients inserting all along. The
// primary's machine is killed, then a planned switchover, then the
// primary's machine is frozen. Afterwards every acknowledged insert must be
// on the primary, nothing answered refused may be stored unless the server
// logged its outcome as unknown, inserts must be answered again within
// 30 s of each fault, and no request may wait past the store's wait plus
// one call's deadline. A third server started while the primary is away
// waits for the new one and serves. Refusals are counted and reported,
// not asserted.
//
// The test needs root, cgroup v2 and the failover packages; it runs in a
// network namespace of its own, so the cluster's fixed ports and the
// server's port 5555 are its own.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "protocol/request_frame.h"
#include "tests/e2e/machine.h"
#include "tests/e2e/processes.h"
#include "tests/e2e/raw_client.h"
#include "tests/support/pg_cluster.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kStoreWait = 15;
constexpr int kStoreTimeout = 6;
// A request waits for the store at most kStoreWait, plus the call it was
// in when the store went silent, plus connecting to both hosts once.
constexpr double kLongestRequest = kStoreWait + kStoreTimeout + 2 * 2 + 3;

std::string Script() { return std::string(RECDB_SOURCE_DIR) + "/scripts/failover_cluster.sh"; }

int RunScript(const std::string& arguments) { return std::system(("bash " + Script() + " " + arguments).c_str()); }

std::string ScriptOutput(const std::string& arguments) {
  std::string output;
  FILE* pipe = popen(("bash " + Script() + " " + arguments + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  pclose(pipe);
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

// The cluster, stopped and removed with the object.
class FailoverCluster {
 public:
  FailoverCluster() {
    char pattern[] = "/tmp/recdb-fo-XXXXXX";
    if (mkdtemp(pattern) != nullptr) dir_ = pattern;
  }
  ~FailoverCluster() {
    if (!dir_.empty()) RunScript("stop " + dir_);
  }
  bool Start() { return !dir_.empty() && RunScript("start " + dir_) == 0; }
  bool Do(const std::string& action, const std::string& node = "") {
    return RunScript(action + " " + dir_ + " " + node) == 0;
  }
  bool Wait(const std::string& states) { return RunScript("wait " + dir_ + " '" + states + "' 120") == 0; }
  std::string PrimaryPort() { return ScriptOutput("primary " + dir_); }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

// What every client saw, by name.
struct Tally {
  std::mutex lock;
  std::vector<std::string> acknowledged;
  std::vector<std::string> refused;
  std::vector<std::string> unanswered;
  double longestSeconds = 0;
  std::atomic<long> acknowledgements{0};
};

// Inserts unique names one after another through 127.0.0.1:5555 of the
// thread's network namespace until told to stop. `lastServedMs` is when the
// latest acknowledged insert was sent.
void InsertAlong(const std::string& prefix, const std::atomic<bool>& stop, Tally& tally,
                 std::atomic<std::int64_t>& lastServedMs, Clock::time_point epoch) {
  for (long i = 0; !stop; ++i) {
    const std::string name = prefix + std::to_string(i);
    const auto start = Clock::now();
    const RawAnswer answer = Exchange(EncodeRequestFrame("", 0, "insert name=" + name), 60000);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::lock_guard<std::mutex> hold(tally.lock);
    tally.longestSeconds = std::max(tally.longestSeconds, seconds);
    if (answer.bytes.empty()) {
      tally.unanswered.push_back(name);
    } else if (answer.bytes[0] == 0) {
      tally.acknowledged.push_back(name);
      ++tally.acknowledgements;
      lastServedMs = std::chrono::duration_cast<std::chrono::milliseconds>(start - epoch).count();
    } else {
      tally.refused.push_back(name);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The client threads, stopped and joined also when the test fails early.
struct Clients {
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  void Stop() {
    stop = true;
    for (std::thread& thread : threads) thread.join();
    threads.clear();
  }
  ~Clients() { Stop(); }
};

std::set<std::string> StoredNames(const std::string& connection) {
  std::set<std::string> names;
  PGconn* conn = PQconnectdb(connection.c_str());
  PGresult* result = PQexec(conn, "SELECT convert_from(name, 'SQL_ASCII') FROM records WHERE db = 0");
  for (int row = 0; row < PQntuples(result); ++row) names.insert(PQgetvalue(result, row, 0));
  PQclear(result);
  PQfinish(conn);
  return names;
}

int Count(const std::string& text, const std::string& what) {
  int count = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

TEST(Failover, KilledSwitchedAndFrozenPrimaryLosesNothingAcknowledged) {
  if (RunScript("installed >/dev/null") != 0) {
    if (PgClusterRequired()) FAIL() << "CI=true but the failover cluster cannot run: " << ScriptOutput("installed");
    GTEST_SKIP() << ScriptOutput("installed");
  }
  ASSERT_EQ(unshare(CLONE_NEWNET), 0);
  ASSERT_TRUE(BringLoopbackUp());
  FailoverCluster cluster;
  ASSERT_TRUE(cluster.Start());
  const std::vector<std::string> timing = {"--store-wait", std::to_string(kStoreWait), "--store-timeout",
                                           std::to_string(kStoreTimeout)};
  const std::string tcp = "host=127.0.0.1,127.0.0.1 port=6001,6002 dbname=recdb user=postgres "
                          "target_session_attrs=read-write";
  const std::string unix = "host=" + cluster.dir() + "/run," + cluster.dir() + "/run port=6001,6002 dbname=recdb "
                           "user=postgres target_session_attrs=read-write";
  TempFolder folder;
  ServerProcess overTcp;
  ASSERT_TRUE(overTcp.Start(folder.File("tcp"), [&] {
    std::vector<std::string> args = {"--store", tcp, "--workers", "8"};
    args.insert(args.end(), timing.begin(), timing.end());
    return args;
  }()));
  Machine overUnix(unix, folder.File("unix.log"), timing);
  ASSERT_TRUE(overUnix.WaitUntilServing()) << overUnix.Log();

  // Three clients through the TCP server, two through the other machine.
  const Clock::time_point epoch = Clock::now();
  Tally tally;
  std::atomic<std::int64_t> lastAck[2] = {{0}, {0}};
  Clients clients;
  for (int c = 0; c < 5; ++c) {
    const bool remote = c >= 3;
    clients.threads.emplace_back([&, c, remote] {
      if (remote && !overUnix.Enter()) return;
      InsertAlong("c" + std::to_string(c) + "_", clients.stop, tally, lastAck[remote ? 1 : 0], epoch);
    });
  }
  const auto nowMs = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - epoch).count();
  };
  // Waits (bounded) until both servers acknowledged an insert sent after `sinceMs`.
  const auto servedAgainWithin = [&](std::int64_t sinceMs, int seconds) {
    while (nowMs() - sinceMs < seconds * 1000) {
      if (lastAck[0] > sinceMs && lastAck[1] > sinceMs) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  };
  struct Fault {
    const char* name;
    std::function<bool()> strike;
    std::function<bool()> mend;
  };
  std::unique_ptr<Machine> late;
  const Fault faults[] = {
      {"primary machine killed",
       [&] {
         if (!cluster.Do("kill", "node1")) return false;
         late = std::make_unique<Machine>(unix, folder.File("late.log"), timing);
         return true;
       },
       [&] {
         return cluster.Wait("node2=wait_primary") && cluster.Do("rejoin", "node1") &&
                cluster.Wait("node1=secondary node2=primary");
       }},
      {"planned switchover", [&] { return cluster.Do("switchover"); },
       [&] { return cluster.Wait("node1=primary node2=secondary"); }},
      {"primary machine frozen", [&] { return cluster.Do("freeze", "node1"); },
       [&] {
         return cluster.Wait("node2=wait_primary") && cluster.Do("thaw", "node1") &&
                cluster.Wait("node1=secondary node2=primary");
       }},
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    ASSERT_TRUE(servedAgainWithin(nowMs(), 30)) << "no load before the fault";
    const std::int64_t struck = nowMs();
    ASSERT_TRUE(fault.strike());
    EXPECT_TRUE(servedAgainWithin(struck, 30));
    std::printf("%s: inserts answered again after %.1f s\n", fault.name, (nowMs() - struck) / 1000.0);
    ASSERT_TRUE(fault.mend());
  }
  ASSERT_TRUE(servedAgainWithin(nowMs(), 30));
  ASSERT_TRUE(late->WaitUntilServing(1000)) << late->Log();
  EXPECT_NE(late->Log().find("waiting for PostgreSQL"), std::string::npos) << late->Log();
  EXPECT_EQ(late->Request("insert name=late"), 0) << late->Log();
  clients.Stop();

  const std::string port = cluster.PrimaryPort();
  ASSERT_FALSE(port.empty());
  const std::set<std::string> stored = StoredNames("host=" + cluster.dir() + "/run port=" + port +
                                                   " dbname=recdb user=postgres");
  std::string lost;
  for (const std::string& name : tally.acknowledged) {
    if (stored.count(name) == 0) lost += name + " ";
  }
  int refusedButStored = 0;
  for (const std::string& name : tally.refused) refusedButStored += stored.count(name);
  const std::string logs = overTcp.Log() + overUnix.Log();
  const int unknown = Count(logs, "outcome unknown");
  std::printf("acknowledged %zu, refused %zu (stored all the same: %d, outcome logged unknown: %d), "
              "unanswered %zu, longest request %.1f s\n",
              tally.acknowledged.size(), tally.refused.size(), refusedButStored, unknown, tally.unanswered.size(),
              tally.longestSeconds);
  RecordProperty("refused", static_cast<int>(tally.refused.size()));
  for (std::size_t at = logs.find("commit of transaction"); at != std::string::npos;
       at = logs.find("commit of transaction", at + 1)) {
    std::printf("%s\n", logs.substr(logs.rfind('\n', at) + 1, logs.find('\n', at) - logs.rfind('\n', at) - 1).c_str());
  }
  EXPECT_EQ(lost, "") << "acknowledged inserts lost\n" << logs;
  EXPECT_LE(refusedButStored, unknown) << logs;
  EXPECT_TRUE(tally.unanswered.empty()) << tally.unanswered.size() << " requests never answered";
  EXPECT_LE(tally.longestSeconds, kLongestRequest);
  // One line when lost and one when back per outage, not one per request.
  EXPECT_LE(Count(logs, "PostgreSQL store lost"), 2 * 3 * 2) << logs;
}

}  // namespace
