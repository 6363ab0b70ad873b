/*
 * Helpers that reach the test PostgreSQL cluster through libpq. The connection string comes from
 * the first line of a state file whose path is built in as RECDB_PG_STATE, and every command opens
 * and closes a connection of its own.
 */
#include "tests/support/pg_cluster.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>

std::string PgClusterStateFile() { return RECDB_PG_STATE; }

std::string PgClusterConnection() {
  std::ifstream in(PgClusterStateFile());
  std::string line;
  // A missing or empty state file leaves line empty, which callers read as "no cluster".
  std::getline(in, line);
  return line;
}

bool PgClusterRequired() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

bool PgClusterCommand(const std::string& sql, std::string& error) {
  return PgCommand(PgClusterConnection(), sql, error);
}

bool PgCommand(const std::string& connection, const std::string& sql, std::string& error) {
  // libpq returns a connection object even when connecting fails, so PQerrorMessage and PQfinish
  // run on both paths.
  PGconn* conn = PQconnectdb(connection.c_str());
  bool ok = PQstatus(conn) == CONNECTION_OK;
  if (ok) {
    PGresult* result = PQexec(conn, sql.c_str());
    ok = PQresultStatus(result) == PGRES_COMMAND_OK || PQresultStatus(result) == PGRES_TUPLES_OK;
    PQclear(result);
  }
  if (!ok) error = PQerrorMessage(conn);
  PQfinish(conn);
  return ok;
}

std::string FreshPgDatabase(std::string& error) {
  static std::atomic<int> counter{0};
  std::random_device random;
  const std::string name =
      "recdb_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + "_" + std::to_string(random() % 100000);
  // Made of the process id, a per-process counter and a random part, so concurrent tests get
  // distinct names.
  if (!PgClusterCommand("CREATE DATABASE " + name, error)) return "";
  const std::string cluster = PgClusterConnection();
  // Everything from the last "dbname=" on is replaced. For example, "host=h port=5433
  // dbname=postgres" becomes "host=h port=5433 dbname=recdb_412_0_873". With no "dbname=" the
  // whole string is kept and the new one is appended.
  return cluster.substr(0, cluster.rfind("dbname=")) + "dbname=" + name;
}
