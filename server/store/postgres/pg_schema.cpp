#include "server/store/postgres/pg_schema.h"

#include "server/store/postgres/pg_connection.h"

namespace {

// Any fixed number will do, as long as every server uses the same one.
constexpr const char* kSetUpLock = "SELECT pg_advisory_xact_lock(7310512)";

// The key carries every other column too, so a select in name order reads
// the key alone (an index-only scan, once vacuuming has marked the pages
// all-visible) instead of visiting rows scattered over the table.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS records ("
    " db integer NOT NULL,"
    " name bytea NOT NULL CHECK (length(name) BETWEEN 1 AND 63 AND position('\\x00'::bytea IN name) = 0),"
    " grp integer NOT NULL,"
    " rating_num integer NOT NULL,"
    " rating_den integer NOT NULL,"
    " info bytea CHECK (length(info) <= 259 AND position('\\x00'::bytea IN info) = 0),"
    " PRIMARY KEY (db, name) INCLUDE (grp, rating_num, rating_den, info));"
    "CREATE INDEX IF NOT EXISTS records_group ON records (db, grp);"
    "CREATE TABLE IF NOT EXISTS recdb_write_ledger ("
    " session bigint PRIMARY KEY,"
    " token bigint NOT NULL,"
    " touched timestamptz NOT NULL DEFAULT now());"
    "DELETE FROM recdb_write_ledger WHERE touched < now() - interval '7 days'";

// A table made by an earlier version has a key of the name alone: it gets
// a second index that carries the columns. A table of another owner is
// served as it is, only slower.
constexpr const char* kListingIndex =
    "DO $$ BEGIN"
    " IF NOT EXISTS (SELECT 1 FROM pg_index WHERE indrelid = 'records'::regclass AND indisprimary"
    "                AND indnatts > indnkeyatts) THEN"
    "  CREATE INDEX IF NOT EXISTS records_listing ON records (db, name) INCLUDE (grp, rating_num, rating_den, info);"
    " END IF;"
    " EXCEPTION WHEN insufficient_privilege THEN NULL;"
    " END $$";

constexpr Oid kInt4 = 23;
constexpr Oid kBytea = 17;

bool Run(PGconn* conn, const char* sql, std::string& error) {
  PgResult result(PQexec(conn, sql));
  const ExecStatusType status = PQresultStatus(result.get());
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return true;
  error = PQerrorMessage(conn);
  return false;
}

bool Prepare(PGconn* conn, PgClock::time_point deadline, const char* name, const char* sql, int count,
             const Oid* types, std::string& error) {
  std::vector<PgResult> results;
  const CallEnd end = CallWithDeadline(
      conn, [&](PGconn* c) { return PQsendPrepare(c, name, sql, count, types); }, deadline, results);
  if (end == CallEnd::kAnswered && results.size() == 1 && PQresultStatus(results[0].get()) == PGRES_COMMAND_OK) {
    return true;
  }
  error = end == CallEnd::kTimedOut ? "no answer in time while preparing the statements" : PQerrorMessage(conn);
  return false;
}

}  // namespace

bool SetUpSchema(PGconn* conn, std::string& error) {
  if (!Run(conn, "BEGIN", error)) return false;
  if (Run(conn, kSetUpLock, error) && Run(conn, kSchema, error) && Run(conn, kListingIndex, error) &&
      Run(conn, "COMMIT", error)) return true;
  std::string ignored;
  Run(conn, "ROLLBACK", ignored);
  return false;
}

bool PrepareStatements(PGconn* conn, PgClock::time_point deadline, std::string& error) {
  const Oid insertTypes[] = {kInt4, kBytea, kInt4, kInt4, kInt4, kBytea};
  const Oid keyTypes[] = {kInt4, kBytea};
  const Oid countTypes[] = {kInt4};
  return Prepare(conn, deadline, kInsertStatement,
                 "INSERT INTO records (db, name, grp, rating_num, rating_den, info)"
                 " VALUES ($1, $2, $3, $4, $5, $6) ON CONFLICT DO NOTHING",
                 6, insertTypes, error) &&
         Prepare(conn, deadline, kRemoveStatement, "DELETE FROM records WHERE db = $1 AND name = $2", 2, keyTypes, error) &&
         Prepare(conn, deadline, kCountStatement, "SELECT count(*) FROM records WHERE db = $1", 1, countTypes, error);
}
