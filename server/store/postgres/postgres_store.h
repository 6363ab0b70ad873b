// The records in a PostgreSQL database that many dbserver processes, on
// many machines, may share.
//
// PostgresStore checks the connection string, sets up the table on first
// use (under an advisory lock, so servers starting together do not trip
// over each other) and opens one session, with one connection, per worker.
// Commits of many sessions are grouped by the engine. A session whose
// connection broke (the backend was ended, the database restarted) fails
// the request it was serving and connects again for the next one.
#ifndef RECDB_SERVER_STORE_POSTGRES_POSTGRES_STORE_H_
#define RECDB_SERVER_STORE_POSTGRES_POSTGRES_STORE_H_

#include <string>

#include "server/store/postgres/pg_connection.h"
#include "server/store/store_session.h"

class PostgresStore : public StoreFactory {
 public:
  // Reads the connection string, connects and creates the table and its
  // index when missing. False with a one-line reason (never the password).
  bool Open(const std::string& spec, std::string& error);

  std::unique_ptr<StoreSession> OpenSession(std::string& error) override;
  std::string Describe() const override { return description_; }

 private:
  ConnectionSpec spec_;
  std::string description_;
};

#endif  // RECDB_SERVER_STORE_POSTGRES_POSTGRES_STORE_H_
