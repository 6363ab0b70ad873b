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
// - a write is one transaction whose id is noted before its commit. When
//   the connection breaks while the commit is under way, the link asks the
//   server once it is back whether that transaction committed
//   (txid_status), and answers by that; what cannot be learned within the
//   wait is refused and logged as an unknown outcome. A standby promoted
//   meanwhile may have given the same transaction number to another
//   transaction of its own, so there the answer comes from the session's
//   row in the write ledger, which every write transaction stamps with a
//   token of its own.
// Outages are logged once for the whole store (StoreOutage).
#ifndef RECDB_SERVER_STORE_POSTGRES_PG_LINK_H_
#define RECDB_SERVER_STORE_POSTGRES_PG_LINK_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "server/store/postgres/pg_call.h"
#include "server/store/postgres/pg_connection.h"
#include "server/store/postgres/store_outage.h"
#include "server/store/postgres/store_timing.h"
#include "server/store/store_session.h"

class PgLink {
 public:
  // Runs one statement of a write transaction; null when it failed (the
  // link has logged it and knows whether the connection went with it).
  using Statement = std::function<PgResult(const PgSend& send, ExecStatusType expected)>;
  // The statements of one write, between the link's BEGIN and COMMIT;
  // returns the answer the write gets once committed, or nothing when a
  // statement failed. May run more than once: a transaction cut off
  // before its commit is run again on the next connection.
  using WriteBody = std::function<std::optional<StoreResult>(const Statement& run)>;

  PgLink(const ConnectionSpec& spec, const StoreTiming& timing, StoreOutage& outage);

  // One attempt to connect; false with a one-line reason.
  bool Open(std::string& error);

  // Runs a read statement, again on a new connection when the first was
  // lost; null once the store stayed away past the wait (or the statement
  // failed: logged under `what`).
  PgResult Read(const char* what, const PgSend& send, ExecStatusType expected);

  // Runs `body` as one transaction and commits it; kFailed when it failed,
  // or when the store stayed away past the wait.
  StoreResult Write(const char* what, const WriteBody& body);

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
  // A transaction under way: its id, its token in the write ledger, and
  // which server ran it.
  struct Transaction {
    std::int64_t id = 0;
    std::int64_t token = 0;
    std::string server;
  };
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
  std::optional<Transaction> Begin(const char* what);
  Commit CommitOrAsk(const char* what, const Transaction& transaction, WaitEnd& waitEnd);
  // txid_status of the transaction: "committed", "aborted", or nothing
  // while it cannot be told.
  std::optional<std::string> AskOutcome(const Transaction& transaction);
  std::string ServerName() const;

  const ConnectionSpec& spec_;
  const StoreTiming timing_;
  StoreOutage& outage_;
  PgConnection conn_;
  bool abandoned_ = false;
  // This link's row in the write ledger, and the token of its last write.
  std::int64_t ledgerRow_;
  std::int64_t token_ = 0;
  std::string lastLoss_;
};

#endif  // RECDB_SERVER_STORE_POSTGRES_PG_LINK_H_
