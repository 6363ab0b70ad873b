// The records in a PostgreSQL database that many dbserver processes, on
// many machines, may share.
//
// PostgresStore checks the connection string, sets up the table on first
// use (under an advisory lock, so servers starting together do not trip
// over each other) and opens one session, with one connection, per worker.
// Commits of many sessions are grouped by the engine. A session whose
// connection broke (the backend was ended, the database restarted, a
// failover) connects again and carries on, waiting up to the store's wait
// (pg_link.h); a start while the database is away waits as long.
#ifndef RECDB_SERVER_STORE_POSTGRES_POSTGRES_STORE_H_
#define RECDB_SERVER_STORE_POSTGRES_POSTGRES_STORE_H_

#include <string>

#include "server/log/line_summary.h"
#include "server/store/postgres/pg_connection.h"
#include "server/store/postgres/store_outage.h"
#include "server/store/postgres/store_timing.h"
#include "server/store/store_session.h"

class PostgresStore : public StoreFactory {
 public:
  explicit PostgresStore(const StoreTiming& timing = {});

  // Reads the connection string, connects and creates the table and its
  // index when missing. False with a one-line reason (never the password).
  bool Open(const std::string& spec, std::string& error);

  std::unique_ptr<StoreSession> OpenSession(std::string& error) override;
  std::string Describe() const override { return description_; }

 private:
  // Tries until the store's wait runs out, unless the failure is lasting.
  PgConnection ConnectAtStart(std::string& error);

  const StoreTiming timing_;
  StoreOutage outage_;
  RepeatedLines failures_;  // the sessions' failure lines, at most one a kind a second
  ConnectionSpec spec_;
  std::string description_;
};

#endif  // RECDB_SERVER_STORE_POSTGRES_POSTGRES_STORE_H_
