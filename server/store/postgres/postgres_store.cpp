#include "server/store/postgres/postgres_store.h"

#include <arpa/inet.h>
#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "server/log/server_log.h"
#include "server/store/postgres/pg_link.h"
#include "server/store/postgres/pg_schema.h"
#include "server/store/scan_filter.h"

namespace {

constexpr Oid kInt4 = 23;
constexpr Oid kBytea = 17;
constexpr int kBinary = 1;

const SqlDialect kPostgresDialect = {"$", "::int8", true};

// Parameters in binary form: integers in network order, bytes as they are.
class Parameters {
 public:
  void Int(std::int32_t value) {
    const std::uint32_t wire = htonl(static_cast<std::uint32_t>(value));
    Add(kInt4, std::string(reinterpret_cast<const char*>(&wire), sizeof wire));
  }
  void Bytes(std::string bytes) { Add(kBytea, std::move(bytes)); }
  void Null() {
    types_.push_back(kBytea);
    storage_.emplace_back();
    isNull_.push_back(true);
  }

  // Valid until the next Add.
  int count() {
    values_.clear();
    lengths_.clear();
    for (std::size_t i = 0; i < storage_.size(); ++i) {
      values_.push_back(isNull_[i] ? nullptr : storage_[i].data());
      lengths_.push_back(static_cast<int>(storage_[i].size()));
    }
    formats_.assign(storage_.size(), kBinary);
    return static_cast<int>(storage_.size());
  }
  const Oid* types() const { return types_.data(); }
  const char* const* values() const { return values_.data(); }
  const int* lengths() const { return lengths_.data(); }
  const int* formats() const { return formats_.data(); }

 private:
  void Add(Oid type, std::string bytes) {
    types_.push_back(type);
    storage_.push_back(std::move(bytes));
    isNull_.push_back(false);
  }

  std::vector<Oid> types_;
  std::vector<std::string> storage_;
  std::vector<bool> isNull_;
  std::vector<const char*> values_;
  std::vector<int> lengths_;
  std::vector<int> formats_;
};

std::int32_t ReadInt32(const PGresult* result, int column) {
  std::uint32_t wire = 0;
  if (PQgetlength(result, 0, column) == sizeof wire) std::memcpy(&wire, PQgetvalue(result, 0, column), sizeof wire);
  return static_cast<std::int32_t>(ntohl(wire));
}

// One row of a scan in binary form: name, grp, rating_num, rating_den, info.
void ReadRow(const PGresult* result, StRec& rec, std::string& info) {
  std::size_t length = static_cast<std::size_t>(PQgetlength(result, 0, 0));
  if (length > static_cast<std::size_t>(kMaxNameLength)) length = kMaxNameLength;
  std::memcpy(rec.name, PQgetvalue(result, 0, 0), length);
  rec.name[length] = '\0';
  rec.group = ReadInt32(result, 1);
  rec.ratingNum = ReadInt32(result, 2);
  rec.ratingDen = ReadInt32(result, 3);
  if (PQgetisnull(result, 0, 4)) {
    rec.SetInfo(nullptr);
    return;
  }
  info.assign(PQgetvalue(result, 0, 4), static_cast<std::size_t>(PQgetlength(result, 0, 4)));
  rec.SetInfo(info.c_str());
}

// Rows of one statement in single-row mode: the server never holds more
// than one row of the answer at a time. Dropping the cursor before the
// end cancels the statement on the engine. Each row is waited for only
// until the store's call deadline; a store that falls silent ends the
// reading as failed and its connection is given up.
class PostgresCursor : public RecordCursor {
 public:
  PostgresCursor(PGconn* conn, PgResult first, PgLink& link) : conn_(conn), pending_(std::move(first)), link_(link) {}
  ~PostgresCursor() override {
    if (!finished_) Cancel();
    pending_.reset();
    DrainInTime();
  }

  Step Next(std::size_t limit, const Visitor& visit) override {
    if (finished_) return failed_ ? Step::kFailed : Step::kEnd;
    for (std::size_t n = 0; n < limit; ++n) {
      if (pending_ == nullptr && !TakeResult()) return Finish(false);
      const ExecStatusType status = PQresultStatus(pending_.get());
      if (status != PGRES_SINGLE_TUPLE) return Finish(status == PGRES_TUPLES_OK);
      ReadRow(pending_.get(), rec_, info_);
      pending_.reset();
      if (!visit(rec_)) break;
    }
    return Step::kMore;
  }

 private:
  bool TakeResult() {
    const CallEnd end = AwaitResult(conn_, link_.Deadline());
    if (end == CallEnd::kAnswered) {
      pending_.reset(PQgetResult(conn_));
      return true;
    }
    link_.Report("reading", end == CallEnd::kTimedOut ? "no answer in time" : PQerrorMessage(conn_));
    link_.Abandon();
    abandoned_ = true;
    return false;
  }

  Step Finish(bool clean) {
    if (!clean && !abandoned_) link_.Report("reading", PQerrorMessage(conn_));
    pending_.reset();
    DrainInTime();
    finished_ = true;
    failed_ = !clean;
    return clean ? Step::kEnd : Step::kFailed;
  }

  // Reads and drops what is still on its way, as long as it comes in time.
  void DrainInTime() {
    while (!abandoned_) {
      if (AwaitResult(conn_, link_.Deadline()) != CallEnd::kAnswered) {
        link_.Abandon();
        abandoned_ = true;
        return;
      }
      PGresult* result = PQgetResult(conn_);
      if (result == nullptr) return;
      PQclear(result);
    }
  }

  // A silent store would hold the cancel request too.
  void Cancel() {
    if (abandoned_) return;
    PGcancel* cancel = PQgetCancel(conn_);
    if (cancel == nullptr) return;
    char message[256];
    PQcancel(cancel, message, sizeof message);
    PQfreeCancel(cancel);
  }

  PGconn* conn_;
  PgResult pending_;
  PgLink& link_;
  bool finished_ = false;
  bool failed_ = false;
  bool abandoned_ = false;
  StRec rec_;
  std::string info_;
};

PgSend SendPrepared(const char* statement, Parameters& params) {
  return [statement, &params](PGconn* conn) {
    const int count = params.count();
    return PQsendQueryPrepared(conn, statement, count, params.values(), params.lengths(), params.formats(),
                               kBinary);
  };
}

const char* KindOf(const WriteOp& op) { return op.kind == WriteOp::Kind::kInsert ? "inserting" : "removing"; }

// The statement parameters of an insert (every field) or a remove (the key).
void WriteParameters(const WriteOp& op, Parameters& params) {
  const StRec& rec = op.record;
  params.Int(op.database);
  params.Bytes(std::string(rec.name, strnlen(rec.name, kMaxNameLength)));
  if (op.kind == WriteOp::Kind::kRemove) return;
  params.Int(rec.group);
  params.Int(rec.ratingNum);
  params.Int(rec.ratingDen);
  if (rec.info != nullptr) {
    params.Bytes(rec.info);
  } else {
    params.Null();
  }
}

class PostgresSession : public StoreSession {
 public:
  PostgresSession(const ConnectionSpec& spec, const StoreTiming& timing, StoreOutage& outage) :
      link_(spec, timing, outage) {}

  bool Open(std::string& error) { return link_.Open(error); }

  // One transaction for the batch. A duplicate inserts nothing and a
  // missing name removes nothing, without an error, so they stand alone;
  // a failure refuses the whole batch. The link may run the statements
  // again on a new connection: each run starts the results afresh.
  void ApplyWrites(const std::vector<WriteOp>& ops, std::vector<StoreResult>& results) override {
    results.assign(ops.size(), StoreResult::kFailed);
    if (ops.empty()) return;
    std::vector<StoreResult> taken;
    const char* what = ops.size() > 1 ? "writing" : KindOf(ops.front());
    const StoreResult outcome = link_.Write(what, [&](const PgLink::Statement& run) -> std::optional<StoreResult> {
      taken.assign(ops.size(), StoreResult::kFailed);
      for (std::size_t i = 0; i < ops.size(); ++i) {
        const bool insert = ops[i].kind == WriteOp::Kind::kInsert;
        Parameters params;
        WriteParameters(ops[i], params);
        const PgResult result = run(SendPrepared(insert ? kInsertStatement : kRemoveStatement, params),
                                    PGRES_COMMAND_OK);
        if (result == nullptr) return std::nullopt;
        const bool changed = std::strcmp(PQcmdTuples(result.get()), "0") != 0;
        taken[i] = changed ? StoreResult::kOk : insert ? StoreResult::kDuplicate : StoreResult::kMissing;
      }
      return StoreResult::kOk;
    });
    results = taken;
    if (outcome != StoreResult::kOk) RefuseTaken(results);
  }

  StoreResult Count(std::int32_t database, std::int64_t& count) override {
    Parameters params;
    params.Int(database);
    const PgResult result = link_.Read("counting", SendPrepared(kCountStatement, params), PGRES_TUPLES_OK);
    if (result == nullptr) return StoreResult::kFailed;
    if (PQntuples(result.get()) != 1 || PQgetlength(result.get(), 0, 0) != 8) return StoreResult::kFailed;
    std::uint64_t wire = 0;
    std::memcpy(&wire, PQgetvalue(result.get(), 0, 0), sizeof wire);
    count = static_cast<std::int64_t>(be64toh(wire));
    return StoreResult::kOk;
  }

  std::unique_ptr<RecordCursor> OpenScan(std::int32_t database, const ScanCriteria* criteria) override {
    PGconn* conn = link_.Ready();
    if (conn == nullptr) return nullptr;
    const ScanFilter filter = BuildScanFilter(database, criteria, kPostgresDialect);
    Parameters params;
    for (const ScanValue& value : filter.values) {
      if (value.kind == ScanValue::Kind::kInt32) {
        params.Int(value.number);
      } else {
        params.Bytes(value.name);
      }
    }
    const std::string sql =
        "SELECT name, grp, rating_num, rating_den, info FROM records WHERE " + filter.where + " ORDER BY name";
    const int count = params.count();
    if (!PQsendQueryParams(conn, sql.c_str(), count, params.types(), params.values(), params.lengths(),
                           params.formats(), kBinary) ||
        !PQsetSingleRowMode(conn)) {
      link_.Report("reading", PQerrorMessage(conn));
      link_.Abandon();
      return nullptr;
    }
    const CallEnd end = AwaitResult(conn, link_.Deadline());
    PgResult first(end == CallEnd::kAnswered ? PQgetResult(conn) : nullptr);
    const ExecStatusType status = PQresultStatus(first.get());
    if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK) {
      link_.Report("reading", end == CallEnd::kTimedOut ? "no answer in time" : PQerrorMessage(conn));
      link_.Abandon();
      return nullptr;
    }
    return std::make_unique<PostgresCursor>(conn, std::move(first), link_);
  }

 private:
  PgLink link_;
};

}  // namespace

PostgresStore::PostgresStore(const StoreTiming& timing) :
    timing_(timing),
    outage_(LogLine, static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(timing.wait).count())) {}

PgConnection PostgresStore::ConnectAtStart(std::string& error) {
  const PgClock::time_point waitEnd = PgClock::now() + timing_.wait;
  bool told = false;
  for (;;) {
    PgConnection conn = spec_.Connect(error);
    if (conn != nullptr || LastingConnectFailure(error) || PgClock::now() >= waitEnd) return conn;
    // Started during a failover: the primary may be a few seconds away.
    if (!told) LogLine(LogLevel::kWarning, "waiting for PostgreSQL: " + error);
    told = true;
    std::this_thread::sleep_for(std::min<PgClock::duration>(timing_.retryEvery, waitEnd - PgClock::now()));
  }
}

bool PostgresStore::Open(const std::string& spec, std::string& error) {
  if (!spec_.Read(spec, error)) return false;
  PgConnection conn = ConnectAtStart(error);
  if (conn == nullptr) {
    error = "cannot connect to PostgreSQL: " + error;
    return false;
  }
  if (!SetUpSchema(conn.get(), error)) {
    error = "cannot set up the records table: " + spec_.Clean(error.c_str());
    return false;
  }
  description_ = DescribeConnection(conn.get());
  return true;
}

std::unique_ptr<StoreSession> PostgresStore::OpenSession(std::string& error) {
  auto session = std::make_unique<PostgresSession>(spec_, timing_, outage_);
  // A store away for now is waited for by the session's first request.
  if (!session->Open(error) && LastingConnectFailure(error)) return nullptr;
  return session;
}
