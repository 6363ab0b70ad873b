// Store calls with a deadline.
//
// A frozen or cut-off database server can leave a connection silent for
// as long as the kernel keeps acknowledging its packets; a blocking libpq
// call would hang with it. Every call here sends without blocking, then
// waits for the answer only until its deadline. A call that ran out of
// time has left the connection in an unknown state: the caller drops it.
#ifndef RECDB_SERVER_STORE_POSTGRES_PG_CALL_H_
#define RECDB_SERVER_STORE_POSTGRES_PG_CALL_H_

#include <libpq-fe.h>

#include <chrono>
#include <functional>
#include <vector>

#include "server/store/postgres/pg_connection.h"

using PgClock = std::chrono::steady_clock;

enum class CallEnd {
  kAnswered,  // every result arrived (each may still be an error)
  kLost,      // the connection broke
  kTimedOut,  // the deadline passed first
};

// One PQsend* call on the connection; false when libpq refused it.
using PgSend = std::function<int(PGconn*)>;

// Waits until the next result can be taken with PQgetResult without
// blocking, flushing what is still to be sent.
CallEnd AwaitResult(PGconn* conn, PgClock::time_point deadline);

// Sends with `send` and collects every result of it into `results`.
CallEnd CallWithDeadline(PGconn* conn, const PgSend& send, PgClock::time_point deadline,
                         std::vector<PgResult>& results);

// Sends every call of `sends` at once in pipeline mode, closed by one
// sync, and collects one result per call, in order, into `results` (a
// call skipped after an earlier error answers PGRES_PIPELINE_ABORTED).
// kAnswered once the sync came back; otherwise `results` holds what
// arrived before the loss and the connection is left in pipeline mode.
CallEnd PipelineWithDeadline(PGconn* conn, const std::vector<PgSend>& sends, PgClock::time_point deadline,
                             std::vector<PgResult>& results);

// True when the error in `result` means that this server cannot take the
// work now (read-only, shutting down, connection failure), so another
// connection, perhaps to another server, may do it.
bool ServerUnavailable(const PGresult* result);

#endif  // RECDB_SERVER_STORE_POSTGRES_PG_CALL_H_
