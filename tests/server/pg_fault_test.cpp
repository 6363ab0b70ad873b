// The PostgreSQL store's promise, shown from outside: a script of writes
// runs through the server's request handling while, at random moments,
// its backend is terminated or the whole cluster is stopped at once (as a
// crash would stop it) and started again. Every acknowledged write must be
// there afterwards, and a write refused while nothing failed must have
// changed nothing. A write refused while a fault struck may or may not
// have been committed: the answer was lost with the connection.
//
// The test runs a cluster of its own, since it crashes it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "server/store/postgres/postgres_store.h"
#include "tests/server/scripted_requests.h"
#include "tests/server/temp_database.h"
#include "tests/support/pg_cluster.h"

namespace {

constexpr int kFaults = 50;
constexpr int kNames = 64;
constexpr int kSentTogether = 4;

// A throwaway cluster, removed with the object.
class OwnCluster {
 public:
  OwnCluster() : state_(folder_.path() + ".conn") {
    Script("start");
    std::ifstream in(state_);
    std::getline(in, connection_);
  }
  ~OwnCluster() { Script("stop"); }
  OwnCluster(const OwnCluster&) = delete;
  OwnCluster& operator=(const OwnCluster&) = delete;

  // Empty when PostgreSQL is not installed here.
  const std::string& connection() const { return connection_; }
  // Stopped at once, without a checkpoint, and started again.
  bool Crash() { return Script("crash"); }
  // Ends every client backend but the one asking.
  bool TerminateBackends() {
    std::string error;
    return PgCommand(connection_,
                     "SELECT pg_terminate_backend(pid, 5000) FROM pg_stat_activity "
                     "WHERE backend_type = 'client backend' AND pid <> pg_backend_pid()",
                     error);
  }

 private:
  bool Script(const char* command) {
    const std::string line =
        "bash " RECDB_SOURCE_DIR "/scripts/pg_cluster.sh " + std::string(command) + " " + state_ + " >/dev/null";
    return std::system(line.c_str()) == 0;
  }

  TempDatabase folder_;  // only for a unique name for the state file
  std::string state_;
  std::string connection_;
};

enum class Known { kAbsent, kPresent, kUncertain };

// What each name must be, from the answers the script got.
class WriteLedger {
 public:
  void Answered(int name, bool insert, const std::string& answer, bool duringFault) {
    Known& known = known_[name];
    if (answer == std::string(1, '\0')) {
      known = insert ? Known::kPresent : Known::kAbsent;
      ++acknowledged;
    } else if (answer != std::string(1, '\1')) {
      complaints.push_back("answer of " + std::to_string(answer.size()) + " bytes to a write");
    } else if (duringFault) {
      known = Known::kUncertain;
      ++refusedDuringFault;
    } else if (known == Known::kUncertain) {
      // Refused with nothing failing: a duplicate, or a missing name.
      known = insert ? Known::kPresent : Known::kAbsent;
    } else if (known == (insert ? Known::kAbsent : Known::kPresent)) {
      complaints.push_back(std::string(insert ? "insert" : "remove") + " of name " + std::to_string(name) +
                           " refused while nothing failed");
    }
  }

  void Compare(const Holdings& held) {
    for (const auto& [name, known] : known_) {
      if (known == Known::kUncertain) continue;
      const bool present = held.count({name % 2, NameOf(name)}) != 0;
      if (present != (known == Known::kPresent)) {
        complaints.push_back(NameOf(name) + (present ? " is there but was removed" : " is missing but was inserted"));
      }
    }
  }

  static std::string NameOf(int name) { return "n" + std::to_string(name); }

  long acknowledged = 0;
  long refusedDuringFault = 0;
  std::vector<std::string> complaints;

 private:
  std::map<int, Known> known_;
};

void RunUnderFaults(bool crash) {
  OwnCluster cluster;
  if (cluster.connection().empty()) {
    if (PgClusterRequired()) FAIL() << "CI=true but no PostgreSQL cluster could be started";
    GTEST_SKIP() << "PostgreSQL is not installed here";
  }
  PostgresStore store;
  std::string error;
  ASSERT_TRUE(store.Open(cluster.connection(), error)) << error;
  // The server's own connection and store pool, one storage thread.
  ServingHarness server(store, 1);
  ASSERT_TRUE(server.Start(error)) << error;

  // Odd while a fault is under way; it moves on at each start and end.
  std::atomic<int> faultClock{0};
  std::atomic<bool> faultsDone{false};
  std::atomic<int> faultFailures{0};
  std::thread faults([&] {
    std::mt19937 random(std::random_device{}());
    for (int k = 0; k < kFaults; ++k) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(5, 60)(random)));
      ++faultClock;
      if (!(crash ? cluster.Crash() : cluster.TerminateBackends())) ++faultFailures;
      ++faultClock;
    }
    faultsDone = true;
  });

  WriteLedger ledger;
  std::mt19937 random(12345);
  // Bounded: the faults take well under a minute.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!faultsDone && std::chrono::steady_clock::now() < deadline) {
    // Four writes sent together: one batch, one transaction.
    std::vector<ScriptStep> sent;
    std::vector<std::pair<int, bool>> writes;
    for (int k = 0; k < kSentTogether; ++k) {
      const int name = std::uniform_int_distribution<int>(0, kNames - 1)(random);
      const bool insert = std::uniform_int_distribution<int>(0, 99)(random) < 55;
      const std::string text = insert ? "insert name=" + WriteLedger::NameOf(name) + " group=1 info=x"
                                      : "remove name=" + WriteLedger::NameOf(name);
      sent.push_back({name % 2, text});
      writes.emplace_back(name, insert);
    }
    const int before = faultClock;
    const std::vector<std::string> answers = ScriptedRequests::AnswerTogether(sent, server);
    const int after = faultClock;
    const bool duringFault = before != after || before % 2 == 1;
    bool allTaken = true;
    for (int k = 0; k < kSentTogether; ++k) {
      ledger.Answered(writes[k].first, writes[k].second, answers[k], duringFault);
      allTaken = allTaken && answers[k] == std::string(1, '\0');
    }
    // While the cluster is down every request fails at once: wait for the
    // fault to end rather than fill the log.
    if (duringFault && !allTaken) {
      while (faultClock == after && after % 2 == 1 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  }
  faults.join();
  ASSERT_TRUE(faultsDone) << "the faults did not finish in time";
  EXPECT_EQ(faultFailures, 0) << "some faults could not be made";

  // The store serves again at once, on the same session.
  const std::string after = ScriptedRequests::Answer({0, "insert name=after-the-faults"}, server);
  EXPECT_EQ(after, std::string(1, '\0'));
  std::unique_ptr<StoreSession> reader = store.OpenSession(error);
  ASSERT_NE(reader, nullptr) << error;
  bool ok = false;
  const Holdings held = ReadHoldings(*reader, ok);
  ASSERT_TRUE(ok);
  ledger.Compare(held);
  EXPECT_EQ(ledger.complaints, std::vector<std::string>{});
  EXPECT_GT(ledger.acknowledged, 0);
  std::printf("%ld acknowledged writes, %ld refused while a fault struck\n", ledger.acknowledged,
              ledger.refusedDuringFault);
}

TEST(PgFaultTest, TerminatedBackendsLoseNothingAcknowledged) { RunUnderFaults(false); }

TEST(PgFaultTest, ClusterCrashesLoseNothingAcknowledged) { RunUnderFaults(true); }

}  // namespace
