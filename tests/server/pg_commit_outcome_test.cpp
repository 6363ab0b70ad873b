// The PostgreSQL store when its connection breaks at the worst moments,
// against the test cluster: a commit cut off between sending COMMIT and
// reading its answer is answered by what the database says became of the
// transaction, and a backend that falls silent fails no request beyond the
// call deadline. Both go through the store sessions the server uses.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "server/store/postgres/postgres_store.h"
#include "tests/server/pg_cut_proxy.h"
#include "tests/support/pg_cluster.h"

namespace {

using Clock = std::chrono::steady_clock;

StRec Record(const char* name) {
  StRec rec;
  std::snprintf(rec.name, sizeof rec.name, "%s", name);
  rec.group = 1;
  rec.ratingNum = 1;
  rec.ratingDen = 2;
  return rec;
}

// One-row, one-column answers of the test's own connection.
std::vector<std::string> Column(const std::string& connection, const std::string& sql) {
  std::vector<std::string> values;
  PGconn* conn = PQconnectdb(connection.c_str());
  PGresult* result = PQexec(conn, sql.c_str());
  for (int row = 0; row < PQntuples(result); ++row) values.emplace_back(PQgetvalue(result, row, 0));
  PQclear(result);
  PQfinish(conn);
  return values;
}

std::string Stored(const std::string& connection, const char* name) {
  const auto count = Column(connection, std::string("SELECT count(*) FROM records WHERE name = '") + name + "'");
  return count.empty() ? "?" : count[0];
}

StoreTiming ShortTiming() {
  StoreTiming timing;
  timing.wait = std::chrono::seconds(2);
  timing.callTimeout = std::chrono::seconds(1);
  timing.retryEvery = std::chrono::milliseconds(50);
  return timing;
}

TEST(CommitOutcome, ACommitCutOffIsAnsweredByWhatTheDatabaseDid) {
  RECDB_NEED_PG_CLUSTER();
  struct Case {
    const char* name;
    PgCutProxy::Cut cut;
    bool stayAway;           // every connection through the proxy after the cut is refused
    bool secondHost;         // the cluster's own socket is listed after the proxy
    StoreResult answer;      // what the insert is answered
    const char* stored;      // whether its record is there
    const char* logged;      // what the log must hold ("" for nothing)
  };
  const Case cases[] = {
      // Committed, answer lost: asking tells it committed.
      {"after", PgCutProxy::Cut::kAfterCommit, false, false, StoreResult::kOk, "1", "says it committed"},
      // Never committed: the insert runs again and is accepted once.
      {"before", PgCutProxy::Cut::kBeforeCommit, false, false, StoreResult::kOk, "1", "says it aborted"},
      // Asked of another server (its ledger row), as after a failover.
      {"elsewhere", PgCutProxy::Cut::kAfterCommit, true, true, StoreResult::kOk, "1", "says it committed"},
      {"elsewhere, never committed", PgCutProxy::Cut::kBeforeCommit, true, true, StoreResult::kOk, "1",
       "says it aborted"},
      // Nobody to ask within the wait: refused, and said so.
      {"unknown", PgCutProxy::Cut::kAfterCommit, true, false, StoreResult::kFailed, "1", "outcome unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    const std::string direct = FreshPgDatabase(error);
    ASSERT_FALSE(direct.empty()) << error;
    const std::string folder = direct.substr(5, direct.find(' ') - 5);  // host=FOLDER
    PgCutProxy proxy(folder);
    ASSERT_TRUE(proxy.listening());
    const std::string viaProxy = "host=" + proxy.folder() + (c.secondHost ? "," + folder : "") +
                                 (c.secondHost ? " port=5432,5432" : "") + direct.substr(direct.find(' '));

    PostgresStore store(ShortTiming());
    ASSERT_TRUE(store.Open(viaProxy, error)) << error;
    std::unique_ptr<StoreSession> session = store.OpenSession(error);
    ASSERT_NE(session, nullptr) << error;
    ASSERT_EQ(session->Insert(0, Record("before_cut")), StoreResult::kOk);

    proxy.Arm(c.cut, c.stayAway);
    testing::internal::CaptureStderr();
    const StoreResult answer = session->Insert(0, Record("cut"));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(proxy.cutDone());
    EXPECT_EQ(answer, c.answer) << log;
    EXPECT_EQ(Stored(direct, "cut"), c.stored) << log;
    if (*c.logged != '\0') {
      EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    }
  }
}

// The backend serving the session: the only other one in its database,
// leaving out those already stopped.
int SessionBackend(const std::string& connection, const std::vector<int>& stopped) {
  std::string sql =
      "SELECT pid FROM pg_stat_activity WHERE datname = current_database() "
      "AND pid <> pg_backend_pid() AND backend_type = 'client backend'";
  for (const int pid : stopped) sql += " AND pid <> " + std::to_string(pid);
  const auto pids = Column(connection, sql);
  return pids.size() == 1 ? std::stoi(pids[0]) : -1;
}

TEST(CallDeadline, ASilentBackendIsGivenUpAtTheDeadlineAndTheCallServedAgain) {
  RECDB_NEED_PG_CLUSTER();
  std::string error;
  const std::string connection = FreshPgDatabase(error);
  ASSERT_FALSE(connection.empty()) << error;
  PostgresStore store(ShortTiming());
  ASSERT_TRUE(store.Open(connection, error)) << error;
  std::unique_ptr<StoreSession> session = store.OpenSession(error);
  ASSERT_NE(session, nullptr) << error;

  struct Call {
    const char* name;
    StoreResult (*run)(StoreSession&);
  };
  const Call calls[] = {
      {"insert", [](StoreSession& s) { return s.Insert(0, Record("while_frozen")); }},
      {"count",
       [](StoreSession& s) {
         std::int64_t count = 0;
         return s.Count(0, count);
       }},
      {"remove", [](StoreSession& s) { return s.Remove(0, "while_frozen"); }},
  };
  std::vector<int> stopped;
  for (const Call& call : calls) {
    SCOPED_TRACE(call.name);
    std::int64_t count = 0;
    ASSERT_EQ(session->Count(0, count), StoreResult::kOk);  // connected
    const int backend = SessionBackend(connection, stopped);
    ASSERT_GT(backend, 0);
    ASSERT_EQ(kill(backend, SIGSTOP), 0);
    stopped.push_back(backend);
    const auto start = Clock::now();
    EXPECT_EQ(call.run(*session), StoreResult::kOk);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_GE(seconds, 0.9);  // it did wait for the silent backend first
    EXPECT_LT(seconds, 2.5);  // the deadline (1 s) plus a new connection
  }
  for (const int backend : stopped) kill(backend, SIGCONT);
  EXPECT_EQ(Stored(connection, "while_frozen"), "0");
}

}  // namespace
