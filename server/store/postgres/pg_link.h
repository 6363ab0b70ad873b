// One session's connection to PostgreSQL, kept through a failover.
//
// A PgLink owns the connection of one store session and carries out its
// calls so that no request is answered wrongly when the database goes
// away and comes back (a failover, a switchover, a restart):
// - every call has a deadline (StoreTiming::callTimeout); one that runs
//   out drops the connection, which then counts as lost;
// - a request that finds the connection lost, or the server read-only,
//   waits while the link connects again, trying every retryEvery, for up
//   to StoreTiming::wait, and only then is refused;
// - a write is one transaction in two round trips: BEGIN, a stamp of the
//   session's row in the write ledger with a fresh token and the write's
//   statements go out together (a pipeline); once each has answered,
//   COMMIT. When the connection breaks while the commit is under way, the
//   link asks whoever serves once it is back (the same server, or a
//   standby promoted meanwhile) in one statement that waits for the row
//   and stamps it with a newer token unless the transaction's own is
//   there: finding it there, the write committed; otherwise it did not,
//   and it runs again. What cannot be learned within the wait is refused
//   and logged as an unknown outcome.
// Outages are logged once for the whole store (StoreOutage).
#ifndef RECDB_SERVER_STORE_POSTGRES_PG_LINK_H_
#define RECDB_SERVER_STORE_POSTGRES_PG_LINK_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "server/log/line_summary.h"
#include "server/store/postgres/pg_call.h"
#include "server/store/postgres/pg_connection.h"
#include "server/store/postgres/store_outage.h"
#include "server/store/postgres/store_timing.h"
#include "server/store/store_session.h"

class PgLink {
 public:
  // `failures` summarises the failure lines of every session of the store.
  PgLink(const ConnectionSpec& spec, const StoreTiming& timing, StoreOutage& outage, RepeatedLines& failures);

  // One attempt to connect; false with a one-line reason.
  bool Open(std::string& error);

  // Runs a read statement, again on a new connection when the first was
  // lost; null once the store stayed away past the wait (or the statement
  // failed: logged under `what`).
  PgResult Read(const char* what, const PgSend& send, ExecStatusType expected);

  // Runs `statements` (each answering PGRES_COMMAND_OK) as one
  // transaction and commits it; kOk with one result per statement in
  // `answers`, kFailed when it failed or the store stayed away past the
  // wait. The statements may be sent more than once: a transaction that
  // did not commit is run again on the next connection.
  StoreResult Write(const char* what, const std::vector<PgSend>& statements, std::vector<PgResult>& answers);

  // A connection ready for a call of the caller's own (a streamed read),
  // after waiting for the store as Read does; null when it stayed away.
  PGconn* Ready();
  // The caller's own call on the connection from Ready found it lost or
  // ran out of time: the connection is given up before the next call
  // (the caller may still hold it until then).
  void Abandon() { abandoned_ = true; }

  PgClock::time_point Deadline() const { return PgClock::now() + timing_.callTimeout; }
  void Report(const char* what, const char* message) const;

 private:
  enum class Commit { kDone, kRetry, kFailed, kUnknown };
  // One request's wait for the store: when it runs out (set at the first
  // loss), and whether the request was counted as waiting.
  struct WaitEnd {
    std::optional<PgClock::time_point> end;
    bool counted = false;
  };

  bool LooksAlive();
  // Connected (again) before the wait ran out.
  bool Connected(WaitEnd& waitEnd);
  // Starts waiting for the store or goes on waiting; false when the wait
  // has run out (the request is then refused).
  bool KeepWaiting(WaitEnd& waitEnd, const std::string& reason);
  // Sleeps until the next attempt; false when the wait has run out.
  bool Pause(WaitEnd& waitEnd) const;
  // After a loss: the first new attempt goes at once, the next ones wait
  // their turn; false when the wait has run out.
  bool Retry(WaitEnd& waitEnd);
  void Rollback();
  CallEnd Call(const PgSend& send, std::vector<PgResult>& results);
  // Marks a failed statement: true when it was the connection or the
  // server (the connection is dropped then).
  bool LostBy(CallEnd end, const PGresult* result, const char* what);
  // Commits the transaction stamped with `token`, asking after a cut.
  Commit CommitOrAsk(const char* what, std::int64_t token, WaitEnd& waitEnd);
  // Asks, until the wait runs out, whether the transaction stamped with
  // `token` committed, fencing it off if it did not.
  Commit AskAfterCut(const char* what, std::int64_t token, WaitEnd& waitEnd);
  // "committed", "aborted" (and fenced off), or nothing while it cannot be told.
  std::optional<std::string> AskOutcome(std::int64_t token);

  const ConnectionSpec& spec_;
  const StoreTiming timing_;
  StoreOutage& outage_;
  RepeatedLines& failures_;
  PgConnection conn_;
  bool abandoned_ = false;
  // This link's row in the write ledger, and its last token (each write
  // and each question takes a greater one).
  std::int64_t ledgerRow_;
  std::int64_t token_ = 0;
  std::string lastLoss_;
};

#endif  // RECDB_SERVER_STORE_POSTGRES_PG_LINK_H_
