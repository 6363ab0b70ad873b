// The table of records in PostgreSQL and its set-up.
//
// Names and info texts are bytea: every byte is kept whatever the database
// encoding, and names sort in byte order, as the client sorts them. The
// checks hold the record limits, so no other program can store a record
// that a client could not read.
#ifndef RECDB_SERVER_STORE_POSTGRES_PG_SCHEMA_H_
#define RECDB_SERVER_STORE_POSTGRES_PG_SCHEMA_H_

#include <libpq-fe.h>

#include <string>

#include "server/store/postgres/pg_call.h"

// Creates the table and its index when missing, in one transaction under
// an advisory lock. False with the engine's message in `error`.
bool SetUpSchema(PGconn* conn, std::string& error);

// One row per store session (a random key): the token of the session's
// latest committed write, which tells after a failover whether a commit
// cut off on the old primary reached the new one. Rows untouched for a
// week are removed at start.
constexpr const char* kWriteLedger = "recdb_write_ledger";

// The statements every session prepares; the names are the statement names.
constexpr const char* kInsertStatement = "recdb_insert";
constexpr const char* kRemoveStatement = "recdb_remove";
constexpr const char* kCountStatement = "recdb_count";

// Prepares the statements above on a new connection, each by `deadline`.
bool PrepareStatements(PGconn* conn, PgClock::time_point deadline, std::string& error);

#endif  // RECDB_SERVER_STORE_POSTGRES_PG_SCHEMA_H_
