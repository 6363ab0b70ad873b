// dbserver on a PostgreSQL that cannot be used: one clear line naming the
// problem, never the password, and exit status 1 before it listens. A
// lasting problem (password, database) stops it at once; a server that is
// away is waited for up to --store-wait first.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "tests/support/pg_cluster.h"

namespace {

struct StartRun {
  int exitCode = -1;
  std::string output;
  double seconds = 0;
};

StartRun RunServer(const std::string& store, const std::string& options = "") {
  const auto start = std::chrono::steady_clock::now();
  // The store goes through the environment so the shell never reads it.
  const std::string command =
      std::string(DBSERVER_PATH) + " " + options + " --store \"$RECDB_TEST_STORE\" 2>&1";
  setenv("RECDB_TEST_STORE", store.c_str(), 1);
  StartRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) run.output += buffer;
  const int status = pclose(pipe);
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return run;
}

TEST(PostgresStart, AStoreThatCannotBeUsedStopsTheServerWithOneLine) {
  RECDB_NEED_PG_CLUSTER();
  std::string error;
  ASSERT_TRUE(PgClusterCommand("DROP ROLE IF EXISTS recdb_guest", error)) << error;
  ASSERT_TRUE(PgClusterCommand("CREATE ROLE recdb_guest LOGIN PASSWORD 'right-one'", error)) << error;
  const std::string cluster = PgClusterConnection();
  const std::string host = cluster.substr(0, cluster.find(' '));  // host=FOLDER

  struct Case {
    std::string store;
    const char* problem;  // what the line must name
    const char* secret;   // what it must never show
    const char* options;  // a server that is away is waited for, unless told not to
    int exitCode;         // 2: refused with the command line, before any connection
  };
  const Case cases[] = {
      {host + " port=5432 user=recdb_guest password=Wr0ngSecret dbname=postgres", "password authentication failed",
       "Wr0ngSecret", "", 1},
      {host + " port=5432 user=postgres password=Unused5ecret dbname=recdb_no_such_db", "does not exist",
       "Unused5ecret", "", 1},
      {"host=/nonexistent-folder port=5432 password=Hidden5ecret", "/nonexistent-folder", "Hidden5ecret",
       "--store-wait 0", 1},
      {"postgresql://recdb_guest:Pr%zzivate@localhost/postgres", "cannot be read", "Pr%zzivate", "", 2},
      {"host=x password='Quoted5ecret", "cannot be read", "Quoted5ecret", "", 2},
      {"host=x password=My5ecret junk", "cannot be read", "junk", "", 2},
  };
  for (const Case& c : cases) {
    const StartRun run = RunServer(c.store, c.options);
    // Lasting problems are not waited for (the default wait is 15 s).
    EXPECT_LT(run.seconds, 8) << c.store;
    EXPECT_EQ(run.exitCode, c.exitCode) << c.store << "\n" << run.output;
    EXPECT_NE(run.output.find(c.problem), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(c.secret), std::string::npos) << run.output;
    ASSERT_FALSE(run.output.empty());
    // One line naming the problem; a refused command line adds the hint.
    const std::string reason = run.output.substr(0, run.output.find('\n') + 1);
    const std::string rest = run.output.substr(reason.size());
    EXPECT_EQ(rest, c.exitCode == 2 ? "Try 'dbserver --help' for more information.\n" : "") << run.output;
  }
}

TEST(PostgresStart, AServerThatIsAwayIsWaitedForThenRefused) {
  const auto run = RunServer("host=/nonexistent-folder port=5432", "--store-wait 2");
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_GE(run.seconds, 2) << run.output;
  EXPECT_NE(run.output.find("dbserver: waiting for PostgreSQL: "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("dbserver: cannot connect to PostgreSQL: "), std::string::npos) << run.output;
}

}  // namespace
