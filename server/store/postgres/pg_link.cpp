/*
 * Keeps one PostgreSQL connection per link and runs reads and transactional writes on it,
 * reconnecting and retrying inside the store-wait window. Connected reopens a dead connection,
 * looping through KeepWaiting and Pause. LostBy decides whether a failure means a lost server
 * (drop the connection and retry) or a statement error (report it and give up). Write pipelines
 * BEGIN, a ledger stamp and the statements, then commits separately; if the COMMIT's answer is
 * lost, AskAfterCut reconnects and reads the ledger row to learn the outcome. One WaitEnd covers
 * every retry of a request.
 */
#include "server/store/postgres/pg_link.h"

#include <poll.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>

#include "server/log/server_log.h"
#include "server/store/postgres/pg_schema.h"

namespace {

PgSend SimpleQuery(const char* sql) {
  return [sql](PGconn* conn) { return PQsendQuery(conn, sql); };
}

const PGresult* LastOf(const std::vector<PgResult>& results) {
  return results.empty() ? nullptr : results.back().get();
}

// Only the last result's status counts, so earlier results of a text with several statements are
// ignored.
bool Answered(CallEnd end, const std::vector<PgResult>& results, ExecStatusType expected) {
  return end == CallEnd::kAnswered && !results.empty() && PQresultStatus(results.back().get()) == expected;
}

}  // namespace

PgLink::PgLink(const ConnectionSpec& spec, const StoreTiming& timing, StoreOutage& outage, RepeatedLines& failures) :
    spec_(spec), timing_(timing), outage_(outage), failures_(failures) {
  // Rows of links of every server share the ledger: a random key each.
  std::random_device random;
  // Two random draws, one shifted by 31 bits, are XORed and masked to a non-negative 64-bit key.
  ledgerRow_ = static_cast<std::int64_t>((static_cast<std::uint64_t>(random()) << 31) ^ random()) & INT64_MAX;
}

bool PgLink::Open(std::string& error) {
  conn_ = spec_.Connect(error);
  abandoned_ = false;
  if (conn_ == nullptr) return false;
  // Sends never block either: a call waits only in AwaitResult.
  if (PQsetnonblocking(conn_.get(), 1) == 0 && PrepareStatements(conn_.get(), Deadline(), error)) return true;
  // The reason is cleaned of the password, because a preparation failure's message may quote the
  // server.
  error = spec_.Clean(error.c_str());
  conn_.reset();
  return false;
}

void PgLink::Report(const char* what, const char* message) const {
  const std::string text = std::string(what) + ": " + spec_.Clean(message);
  failures_.Log(text, LogLevel::kError, text);
}

// An idle connection has nothing to say: anything readable on it is the
// engine ending it (a terminated backend, a restart). Reading that first
// lets the request connect again instead of failing on a dead socket.
bool PgLink::LooksAlive() {
  if (conn_ == nullptr || abandoned_ || PQstatus(conn_.get()) != CONNECTION_OK) return false;
  // At most four rounds of reading, each a poll with zero timeout, so this check never waits.
  for (int round = 0; round < 4; ++round) {
    pollfd ready = {PQsocket(conn_.get()), POLLIN, 0};
    if (poll(&ready, 1, 0) <= 0) break;
    if (!PQconsumeInput(conn_.get())) return false;
  }
  return PQstatus(conn_.get()) == CONNECTION_OK;
}

bool PgLink::Connected(WaitEnd& waitEnd) {
  if (LooksAlive()) return true;
  // A reason already stored by LostBy is kept; only a loss seen here for the first time stores
  // libpq's message.
  if (conn_ != nullptr && lastLoss_.empty()) lastLoss_ = spec_.Clean(PQerrorMessage(conn_.get()));
  conn_.reset();
  std::string error = lastLoss_.empty() ? "the connection was closed" : lastLoss_;
  for (;;) {
    if (Open(error)) {
      lastLoss_.clear();
      if (!outage_.Back(DescribeConnection(conn_.get()), PgClock::now())) {
        LogLine(LogLevel::kWarning, "connected again to " + DescribeConnection(conn_.get()));
      }
      return true;
    }
    lastLoss_ = error;
    // A lasting failure, such as a refused password or a missing database, ends the request at
    // once instead of waiting out the window.
    if (LastingConnectFailure(error)) {
      LogLine(LogLevel::kError, "PostgreSQL connection lost: " + error);
      return false;
    }
    if (!KeepWaiting(waitEnd, error)) return false;
  }
}

bool PgLink::KeepWaiting(WaitEnd& waitEnd, const std::string& reason) {
  // Only the first wait of a request is reported to outage_, however many rounds follow.
  if (!waitEnd.counted) {
    waitEnd.counted = true;
    outage_.Waiting(reason, PgClock::now());
  }
  if (Pause(waitEnd)) return true;
  outage_.Refused(PgClock::now());
  return false;
}

bool PgLink::Pause(WaitEnd& waitEnd) const {
  const PgClock::time_point now = PgClock::now();
  // The window opens at the first pause and lasts timing_.wait. Each sleep lasts retryEvery, cut
  // short to end with the window; with a 10 s wait and a 1 s retryEvery, about ten pauses fit.
  if (!waitEnd.end) waitEnd.end = now + timing_.wait;
  if (now >= *waitEnd.end) return false;
  std::this_thread::sleep_for(std::min<PgClock::duration>(timing_.retryEvery, *waitEnd.end - now));
  return true;
}

bool PgLink::Retry(WaitEnd& waitEnd) {
  // The first retry after a loss runs at once and only opens the window; later retries sleep in
  // KeepWaiting.
  if (!waitEnd.end) {
    waitEnd.end = PgClock::now() + timing_.wait;
    return true;
  }
  return KeepWaiting(waitEnd, lastLoss_);
}

CallEnd PgLink::Call(const PgSend& send, std::vector<PgResult>& results) {
  return CallWithDeadline(conn_.get(), send, Deadline(), results);
}

bool PgLink::LostBy(CallEnd end, const PGresult* result, const char* what) {
  const char* standby = PQparameterStatus(conn_.get(), "in_hot_standby");
  // A server in hot standby counts as lost even when its error looks ordinary, so the work is
  // tried again on a new connection.
  const bool lost = end != CallEnd::kAnswered || result == nullptr || ServerUnavailable(result) ||
                    (standby != nullptr && std::strcmp(standby, "on") == 0);
  // A plain statement error keeps the connection and is reported, with no retry.
  if (!lost) {
    Report(what, PQresultErrorMessage(result));
    return false;
  }
  if (end == CallEnd::kTimedOut) {
    lastLoss_ = "no answer within " + std::to_string(timing_.callTimeout.count()) + " ms";
  } else {
    lastLoss_ = spec_.Clean(result != nullptr ? PQresultErrorMessage(result) : PQerrorMessage(conn_.get()));
  }
  // Dropping the connection makes the next Connected open a new one.
  conn_.reset();
  return true;
}

void PgLink::Rollback() {
  std::vector<PgResult> results;
  // When the rollback gets no clean answer, the transaction state is unknown, so the connection is
  // dropped.
  if (!Answered(Call(SimpleQuery("ROLLBACK"), results), results, PGRES_COMMAND_OK)) conn_.reset();
}

PgResult PgLink::Read(const char* what, const PgSend& send, ExecStatusType expected) {
  WaitEnd waitEnd;
  for (;;) {
    if (!Connected(waitEnd)) return nullptr;
    std::vector<PgResult> results;
    const CallEnd end = Call(send, results);
    if (Answered(end, results, expected)) return std::move(results.back());
    // A statement error returns null at once; a loss reconnects and retries until the window ends.
    if (!LostBy(end, LastOf(results), what) || !Retry(waitEnd)) return nullptr;
  }
}

PGconn* PgLink::Ready() {
  WaitEnd waitEnd;
  return Connected(waitEnd) ? conn_.get() : nullptr;
}

namespace {

PgSend PipedQuery(std::string sql) {
  return [sql = std::move(sql)](PGconn* conn) {
    return PQsendQueryParams(conn, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0);
  };
}

// Numbers only enter these texts, never anything from a request.
std::string Stamp(std::int64_t row, std::int64_t token) {
  return std::string("INSERT INTO ") + kWriteLedger + " (session, token) VALUES (" + std::to_string(row) + ", " +
         std::to_string(token) + ") ON CONFLICT (session) DO UPDATE SET token = EXCLUDED.token, touched = now()";
}

// Stamps `fence` unless `token` or a later one is there (a question left
// behind by a lost connection must not undo a later write), then reads
// the row afresh. A transaction still holding the row (its backend has
// not yet seen the cut) is waited for, so its end decides.
std::string Fence(std::int64_t row, std::int64_t token, std::int64_t fence) {
  return std::string("INSERT INTO ") + kWriteLedger + " (session, token) VALUES (" + std::to_string(row) + ", " +
         std::to_string(fence) + ") ON CONFLICT (session) DO UPDATE SET token = EXCLUDED.token, touched = now() WHERE " +
         kWriteLedger + ".token < " + std::to_string(token) + "; SELECT token FROM " + kWriteLedger +
         " WHERE session = " + std::to_string(row);
}

}  // namespace

StoreResult PgLink::Write(const char* what, const std::vector<PgSend>& statements, std::vector<PgResult>& answers) {
  WaitEnd waitEnd;
  for (;;) {
    if (!Connected(waitEnd)) return StoreResult::kFailed;
    // Every attempt takes a new token, so a stamp left by an earlier attempt that was cut off
    // cannot pass for this one.
    const std::int64_t token = ++token_;
    // The stamp runs inside the same transaction, so it commits or aborts together with the
    // statements.
    std::vector<PgSend> piped = {PipedQuery("BEGIN"), PipedQuery(Stamp(ledgerRow_, token))};
    piped.insert(piped.end(), statements.begin(), statements.end());
    std::vector<PgResult> results;
    const CallEnd end = PipelineWithDeadline(conn_.get(), piped, Deadline(), results);
    std::size_t first = 0;
    while (first < results.size() && PQresultStatus(results[first].get()) != PGRES_FATAL_ERROR) ++first;
    if (end != CallEnd::kAnswered || first < results.size()) {
      // Refused, or cut off, before its COMMIT: nothing of it stays.
      if (LostBy(end, first < results.size() ? results[first].get() : nullptr, what) && Retry(waitEnd)) continue;
      // The connection survives only after a statement error, and then the open transaction is
      // rolled back.
      if (conn_ != nullptr) Rollback();
      return StoreResult::kFailed;
    }
    switch (CommitOrAsk(what, token, waitEnd)) {
      case Commit::kDone:
        // The BEGIN and stamp results are skipped, so `answers` line up one-to-one with
        // `statements`.
        answers.assign(std::make_move_iterator(results.begin() + 2), std::make_move_iterator(results.end()));
        return StoreResult::kOk;
      case Commit::kRetry:
        if (Retry(waitEnd)) continue;
        return StoreResult::kFailed;
      case Commit::kFailed:
      case Commit::kUnknown:
        return StoreResult::kFailed;
    }
  }
}

PgLink::Commit PgLink::CommitOrAsk(const char* what, std::int64_t token, WaitEnd& waitEnd) {
  std::vector<PgResult> results;
  const CallEnd end = Call(SimpleQuery("COMMIT"), results);
  const PGresult* result = LastOf(results);
  if (end == CallEnd::kAnswered && result != nullptr) {
    // COMMIT of a transaction that had failed answers ROLLBACK.
    if (PQresultStatus(result) == PGRES_COMMAND_OK) {
      if (std::strcmp(PQcmdStatus(const_cast<PGresult*>(result)), "COMMIT") == 0) return Commit::kDone;
      Report(what, "the transaction was rolled back");
      return Commit::kFailed;
    }
    // Refused by the server itself (a deferred check): never committed.
    if (!ServerUnavailable(result)) {
      Report(what, PQresultErrorMessage(result));
      return Commit::kFailed;
    }
  }
  // The COMMIT may or may not have taken effect, so the connection is dropped and the ledger is
  // asked.
  LostBy(end, result, what);
  return AskAfterCut(what, token, waitEnd);
}

PgLink::Commit PgLink::AskAfterCut(const char* what, std::int64_t token, WaitEnd& waitEnd) {
  for (;;) {
    if (!Connected(waitEnd)) break;
    const std::optional<std::string> outcome = AskOutcome(token);
    if (outcome) {
      LogLine(LogLevel::kWarning, std::string(what) + ": the connection broke before the answer to write " +
                                      std::to_string(token) + " of this session; the database says it " + *outcome +
                                      (*outcome == "aborted" ? ", so it runs again" : ""));
      // A write whose stamp is not found is known to have aborted, so Write runs it again with a
      // new token.
      return *outcome == "committed" ? Commit::kDone : Commit::kRetry;
    }
    // The question itself was cut off, or ran out of time while the
    // transaction still held the ledger row.
    if (!Pause(waitEnd)) break;
  }
  LogLine(LogLevel::kError, std::string(what) + ": outcome unknown: the connection broke before the answer to write " +
                                std::to_string(token) + " of this session and whether it committed could not be learned within " +
                                std::to_string(timing_.wait.count()) + " ms; answered as refused");
  return Commit::kUnknown;
}

std::optional<std::string> PgLink::AskOutcome(std::int64_t token) {
  // The fence is a new token, higher than any this link has used so far.
  const std::string sql = Fence(ledgerRow_, token, ++token_);
  std::vector<PgResult> results;
  const CallEnd end = Call([&sql](PGconn* conn) { return PQsendQuery(conn, sql.c_str()); }, results);
  if (Answered(end, results, PGRES_TUPLES_OK)) {
    // Any other token is a fence: this one's, or an earlier question's.
    const PGresult* row = results.back().get();
    // With token 7 and fence 8: a row holding 7 means the write committed and the row is left as
    // it is; a row holding 5 is raised to 8 and read back as 8, so the write aborted and can no
    // longer count as committed.
    const bool stamped = PQntuples(row) == 1 && std::to_string(token) == PQgetvalue(row, 0, 0);
    return std::string(stamped ? "committed" : "aborted");
  }
  // A lost question drops the connection; AskAfterCut pauses and asks again on a new one.
  LostBy(end, LastOf(results), "asking a write's outcome");
  return std::nullopt;
}
