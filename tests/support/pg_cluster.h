// The throwaway PostgreSQL cluster that CTest starts for the tests that
// need one (scripts/pg_cluster.sh, as a fixture). Its connection string is
// in a file of the build folder. Each test takes a database of its
// own, so tests running at once never see each other's records.
#ifndef RECDB_TESTS_SUPPORT_PG_CLUSTER_H_
#define RECDB_TESTS_SUPPORT_PG_CLUSTER_H_

#include <string>

// The cluster's connection string, or "" when none was started (PostgreSQL
// is not installed here).
std::string PgClusterConnection();

// True under CI=true: there a missing cluster is a failure, not a skip.
bool PgClusterRequired();

// Creates a new, empty database in the cluster and returns the connection
// string for it; "" with the reason in `error` when that failed.
std::string FreshPgDatabase(std::string& error);

// Runs one SQL command in the cluster's own database (as the superuser).
bool PgClusterCommand(const std::string& sql, std::string& error);

// Runs one SQL command in the database that `connection` names.
bool PgCommand(const std::string& connection, const std::string& sql, std::string& error);

// The cluster's state file, for scripts/pg_cluster.sh restart.
std::string PgClusterStateFile();

// Skips the test (or fails it under CI=true) when no cluster runs.
#define RECDB_NEED_PG_CLUSTER()                                                     \
  do {                                                                            \
    if (PgClusterConnection().empty()) {                                          \
      if (PgClusterRequired()) FAIL() << "CI=true but no PostgreSQL cluster runs"; \
      GTEST_SKIP() << "PostgreSQL is not installed here";                         \
    }                                                                             \
  } while (0)

#endif  // RECDB_TESTS_SUPPORT_PG_CLUSTER_H_
