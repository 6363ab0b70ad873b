#include "server/store/postgres/pg_link.h"

#include <poll.h>

#include <algorithm>
#include <cstdlib>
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

bool Answered(CallEnd end, const std::vector<PgResult>& results, ExecStatusType expected) {
  return end == CallEnd::kAnswered && !results.empty() && PQresultStatus(results.back().get()) == expected;
}

bool HasState(const PGresult* result, const char* state) {
  const char* code = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  return code != nullptr && std::strcmp(code, state) == 0;
}

}  // namespace

PgLink::PgLink(const ConnectionSpec& spec, const StoreTiming& timing, StoreOutage& outage) :
    spec_(spec), timing_(timing), outage_(outage) {
  // Rows of links of every server share the ledger: a random key each.
  std::random_device random;
  ledgerRow_ = static_cast<std::int64_t>((static_cast<std::uint64_t>(random()) << 31) ^ random()) & INT64_MAX;
}

bool PgLink::Open(std::string& error) {
  conn_ = spec_.Connect(error);
  abandoned_ = false;
  if (conn_ == nullptr) return false;
  // Sends never block either: a call waits only in AwaitResult.
  if (PQsetnonblocking(conn_.get(), 1) == 0 && PrepareStatements(conn_.get(), Deadline(), error)) return true;
  error = spec_.Clean(error.c_str());
  conn_.reset();
  return false;
}

void PgLink::Report(const char* what, const char* message) const {
  LogLine(LogLevel::kError, std::string(what) + ": " + spec_.Clean(message));
}

// An idle connection has nothing to say: anything readable on it is the
// engine ending it (a terminated backend, a restart). Reading that first
// lets the request connect again instead of failing on a dead socket.
bool PgLink::LooksAlive() {
  if (conn_ == nullptr || abandoned_ || PQstatus(conn_.get()) != CONNECTION_OK) return false;
  for (int round = 0; round < 4; ++round) {
    pollfd ready = {PQsocket(conn_.get()), POLLIN, 0};
    if (poll(&ready, 1, 0) <= 0) break;
    if (!PQconsumeInput(conn_.get())) return false;
  }
  return PQstatus(conn_.get()) == CONNECTION_OK;
}

bool PgLink::Connected(WaitEnd& waitEnd) {
  if (LooksAlive()) return true;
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
    if (LastingConnectFailure(error)) {
      LogLine(LogLevel::kError, "PostgreSQL connection lost: " + error);
      return false;
    }
    if (!KeepWaiting(waitEnd, error)) return false;
  }
}

bool PgLink::KeepWaiting(WaitEnd& waitEnd, const std::string& reason) {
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
  if (!waitEnd.end) waitEnd.end = now + timing_.wait;
  if (now >= *waitEnd.end) return false;
  std::this_thread::sleep_for(std::min<PgClock::duration>(timing_.retryEvery, *waitEnd.end - now));
  return true;
}

bool PgLink::Retry(WaitEnd& waitEnd) {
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
  const bool lost = end != CallEnd::kAnswered || result == nullptr || ServerUnavailable(result) ||
                    (standby != nullptr && std::strcmp(standby, "on") == 0);
  if (!lost) {
    Report(what, PQresultErrorMessage(result));
    return false;
  }
  if (end == CallEnd::kTimedOut) {
    lastLoss_ = "no answer within " + std::to_string(timing_.callTimeout.count()) + " ms";
  } else {
    lastLoss_ = spec_.Clean(result != nullptr ? PQresultErrorMessage(result) : PQerrorMessage(conn_.get()));
  }
  conn_.reset();
  return true;
}

void PgLink::Rollback() {
  std::vector<PgResult> results;
  if (!Answered(Call(SimpleQuery("ROLLBACK"), results), results, PGRES_COMMAND_OK)) conn_.reset();
}

PgResult PgLink::Read(const char* what, const PgSend& send, ExecStatusType expected) {
  WaitEnd waitEnd;
  for (;;) {
    if (!Connected(waitEnd)) return nullptr;
    std::vector<PgResult> results;
    const CallEnd end = Call(send, results);
    if (Answered(end, results, expected)) return std::move(results.back());
    if (!LostBy(end, LastOf(results), what) || !Retry(waitEnd)) return nullptr;
  }
}

PGconn* PgLink::Ready() {
  WaitEnd waitEnd;
  return Connected(waitEnd) ? conn_.get() : nullptr;
}

std::string PgLink::ServerName() const {
  const char* host = PQhost(conn_.get());
  const char* port = PQport(conn_.get());
  return std::string(host != nullptr ? host : "") + ":" + (port != nullptr ? port : "");
}

std::optional<PgLink::Transaction> PgLink::Begin(const char* what) {
  const std::int64_t token = ++token_;
  // Numbers only: nothing from a request enters this text.
  const std::string sql = "BEGIN; INSERT INTO " + std::string(kWriteLedger) + " (session, token) VALUES (" +
                          std::to_string(ledgerRow_) + ", " + std::to_string(token) +
                          ") ON CONFLICT (session) DO UPDATE SET token = EXCLUDED.token, touched = now()"
                          " RETURNING txid_current()";
  std::vector<PgResult> results;
  const CallEnd end = Call([&sql](PGconn* conn) { return PQsendQuery(conn, sql.c_str()); }, results);
  if (Answered(end, results, PGRES_TUPLES_OK) && results.size() == 2 && PQntuples(results[1].get()) == 1) {
    Transaction transaction;
    transaction.id = std::strtoll(PQgetvalue(results[1].get(), 0, 0), nullptr, 10);
    transaction.token = token;
    transaction.server = ServerName();
    return transaction;
  }
  if (!LostBy(end, LastOf(results), what)) Rollback();
  return std::nullopt;
}

StoreResult PgLink::Write(const char* what, const WriteBody& body) {
  WaitEnd waitEnd;
  for (;;) {
    if (!Connected(waitEnd)) return StoreResult::kFailed;
    const std::optional<Transaction> transaction = Begin(what);
    if (!transaction) {
      // Lost before anything was written: tried again.
      if (conn_ == nullptr && Retry(waitEnd)) continue;
      return StoreResult::kFailed;
    }
    bool lost = false;
    const Statement run = [&](const PgSend& send, ExecStatusType expected) -> PgResult {
      std::vector<PgResult> results;
      const CallEnd end = Call(send, results);
      if (Answered(end, results, expected)) return std::move(results.back());
      lost = LostBy(end, LastOf(results), what);
      return nullptr;
    };
    const std::optional<StoreResult> answer = body(run);
    if (!answer) {
      // Cut off before its commit, the transaction ended with the
      // connection: it is run again.
      if (lost && Retry(waitEnd)) continue;
      if (!lost) Rollback();
      return StoreResult::kFailed;
    }
    switch (CommitOrAsk(what, *transaction, waitEnd)) {
      case Commit::kDone:
        return *answer;
      case Commit::kRetry:
        if (Retry(waitEnd)) continue;
        return StoreResult::kFailed;
      case Commit::kFailed:
      case Commit::kUnknown:
        return StoreResult::kFailed;
    }
  }
}

PgLink::Commit PgLink::CommitOrAsk(const char* what, const Transaction& transaction, WaitEnd& waitEnd) {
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
  LostBy(end, result, what);
  // The commit may or may not have happened: ask whoever serves now.
  for (;;) {
    if (!Connected(waitEnd)) break;
    const std::optional<std::string> outcome = AskOutcome(transaction);
    if (outcome == std::string("committed") || outcome == std::string("aborted")) {
      LogLine(LogLevel::kWarning, std::string(what) + ": the connection broke during the commit of transaction " +
                                      std::to_string(transaction.id) + "; the database says it " + *outcome +
                                      (*outcome == "aborted" ? ", so it runs again" : ""));
      return *outcome == "committed" ? Commit::kDone : Commit::kRetry;
    }
    if (outcome == std::string("forgotten")) break;
    // Still in progress (its backend has not yet seen the cut), or the
    // question itself was cut off.
    if (!Pause(waitEnd)) break;
  }
  LogLine(LogLevel::kError, std::string(what) + ": outcome unknown: the connection broke during the commit of transaction " +
                                std::to_string(transaction.id) + " and whether it committed could not be learned within " +
                                std::to_string(timing_.wait.count()) + " ms; answered as refused");
  return Commit::kUnknown;
}

// The server that ran the transaction knows its number (txid_status).
// Another one, a standby promoted meanwhile, numbers its own transactions
// on from where its copy of the WAL ended, so the number may name another
// transaction there: the session's ledger row tells instead whether the
// transaction reached it.
std::optional<std::string> PgLink::AskOutcome(const Transaction& transaction) {
  const bool elsewhere = ServerName() != transaction.server;
  const std::string id = std::to_string(transaction.id);
  const std::string row = std::to_string(ledgerRow_);
  const std::string sql = std::string("SELECT txid_status($1::bigint), (SELECT token FROM ") + kWriteLedger +
                          " WHERE session = $2::bigint)";
  const PgSend ask = [&](PGconn* conn) {
    const char* values[] = {id.c_str(), row.c_str()};
    return PQsendQueryParams(conn, sql.c_str(), 2, nullptr, values, nullptr, nullptr, 0);
  };
  std::vector<PgResult> results;
  const CallEnd end = Call(ask, results);
  const PGresult* result = LastOf(results);
  if (Answered(end, results, PGRES_TUPLES_OK) && PQntuples(result) == 1) {
    if (elsewhere) {
      const bool stamped = !PQgetisnull(result, 0, 1) && std::strtoll(PQgetvalue(result, 0, 1), nullptr, 10) == transaction.token;
      return std::string(stamped ? "committed" : "aborted");
    }
    // Null: too old for the server to remember.
    return PQgetisnull(result, 0, 0) ? std::string("forgotten") : std::string(PQgetvalue(result, 0, 0));
  }
  // "is in the future": this server never saw the transaction (it was
  // promoted from a standby that had not received it), so it never
  // committed here.
  if (end == CallEnd::kAnswered && HasState(result, "22023")) return std::string("aborted");
  LostBy(end, result, "asking a commit's outcome");
  return std::nullopt;
}
