/*
 * Runs libpq calls under a deadline without ever blocking. AwaitResult is the single wait loop: it
 * flushes queued output and polls the socket until PQisBusy clears or the deadline passes.
 * CallWithDeadline sends one query through it and gathers results up to the terminating null.
 * PipelineWithDeadline expects, for each query, one result and its null, then the sync result.
 * ServerUnavailable sorts error results by SQLSTATE, so callers can tell a server that cannot work
 * now from a statement that failed.
 */
#include "server/store/postgres/pg_call.h"

#include <poll.h>

#include <cerrno>
#include <cstring>

namespace {

int MillisecondsUntil(PgClock::time_point deadline) {
  // Rounds up, so 0.2 ms left becomes a 1 ms wait rather than an early timeout; a deadline already
  // past gives 0.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - PgClock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

CallEnd AwaitResult(PGconn* conn, PgClock::time_point deadline) {
  for (;;) {
    // PQflush gives 0 when everything is sent, 1 while output remains and -1 on failure.
    const int unsent = PQflush(conn);
    if (unsent < 0) return CallEnd::kLost;
    if (unsent == 0 && !PQisBusy(conn)) return CallEnd::kAnswered;
    const int wait = MillisecondsUntil(deadline);
    // The deadline is checked only after the flush and busy test, so a result already buffered is
    // still taken after it passes.
    if (wait == 0) return CallEnd::kTimedOut;
    // Asks for writability only while output is still queued; readability is always asked for.
    pollfd ready = {PQsocket(conn), static_cast<short>(POLLIN | (unsent == 1 ? POLLOUT : 0)), 0};
    const int events = poll(&ready, 1, wait);
    // After a signal, the wait starts again with whatever time is then left.
    if (events < 0 && errno == EINTR) continue;
    if (events < 0 || ready.fd < 0) return CallEnd::kLost;
    // Input is read on readable, error or hang-up, so that PQisBusy sees new data and libpq
    // notices a closed socket.
    if ((ready.revents & (POLLIN | POLLERR | POLLHUP)) != 0 && !PQconsumeInput(conn)) return CallEnd::kLost;
  }
}

CallEnd CallWithDeadline(PGconn* conn, const PgSend& send, PgClock::time_point deadline,
                         std::vector<PgResult>& results) {
  results.clear();
  // A dead connection fails here at once instead of waiting out the deadline.
  if (PQstatus(conn) != CONNECTION_OK || !send(conn)) return CallEnd::kLost;
  for (;;) {
    const CallEnd end = AwaitResult(conn, deadline);
    if (end != CallEnd::kAnswered) return end;
    PGresult* result = PQgetResult(conn);
    // A null from PQgetResult ends this call's results.
    if (result == nullptr) break;
    results.emplace_back(result);
  }
  // A broken connection makes libpq answer with an error result of its own.
  return PQstatus(conn) == CONNECTION_OK ? CallEnd::kAnswered : CallEnd::kLost;
}

namespace {

// The next result of a pipeline, or null when the connection broke or
// the deadline passed first (`end` says which).
PgResult NextPiped(PGconn* conn, PgClock::time_point deadline, CallEnd& end) {
  end = AwaitResult(conn, deadline);
  if (end != CallEnd::kAnswered) return nullptr;
  PgResult result(PQgetResult(conn));
  if (PQstatus(conn) != CONNECTION_OK) end = CallEnd::kLost;
  return result;
}

}  // namespace

CallEnd PipelineWithDeadline(PGconn* conn, const std::vector<PgSend>& sends, PgClock::time_point deadline,
                             std::vector<PgResult>& results) {
  results.clear();
  if (PQstatus(conn) != CONNECTION_OK || !PQenterPipelineMode(conn)) return CallEnd::kLost;
  for (const PgSend& send : sends) {
    if (!send(conn)) return CallEnd::kLost;
  }
  if (!PQpipelineSync(conn)) return CallEnd::kLost;
  CallEnd end = CallEnd::kAnswered;
  // Each sent query must give exactly one result followed by a null.
  for (std::size_t i = 0; i < sends.size(); ++i) {
    PgResult result = NextPiped(conn, deadline, end);
    // A null first result with kAnswered means the stream was out of step, so it counts as a loss.
    if (result == nullptr) return end == CallEnd::kAnswered ? CallEnd::kLost : end;
    results.push_back(std::move(result));
    // The result is kept even when the connection dropped right after it.
    if (end != CallEnd::kAnswered) return end;
    // Each call's results end with a null.
    if (NextPiped(conn, deadline, end) != nullptr || end != CallEnd::kAnswered) {
      return end == CallEnd::kAnswered ? CallEnd::kLost : end;
    }
  }
  // The last thing expected is the sync result.
  const PgResult sync = NextPiped(conn, deadline, end);
  if (end != CallEnd::kAnswered) return end;
  // Pipeline mode is left only after the sync result, when nothing is pending, so the connection
  // can take ordinary calls again.
  if (PQresultStatus(sync.get()) != PGRES_PIPELINE_SYNC || !PQexitPipelineMode(conn)) return CallEnd::kLost;
  return CallEnd::kAnswered;
}

bool ServerUnavailable(const PGresult* result) {
  const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
  if (state == nullptr) return true;  // libpq's own: the connection failed
  const std::string code = state;
  // 25006 read-only transaction (a standby, or a primary being demoted),
  // 08 connection exceptions, 57P admin shutdown / crash / cannot connect now.
  return code == "25006" || code.compare(0, 2, "08") == 0 || code.compare(0, 3, "57P") == 0;
}
