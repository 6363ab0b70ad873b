#include "server/store/postgres/postgres_store.h"

#include <arpa/inet.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "server/log/server_log.h"
#include "server/store/postgres/copy_rows.h"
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

int MillisecondsUntil(PgClock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - PgClock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Waits until more of a copy has arrived, or the deadline passes.
CallEnd AwaitCopyData(PGconn* conn, PgClock::time_point deadline) {
  for (;;) {
    const int wait = MillisecondsUntil(deadline);
    if (wait == 0) return CallEnd::kTimedOut;
    pollfd ready = {PQsocket(conn), POLLIN, 0};
    const int events = poll(&ready, 1, wait);
    if (events < 0 && errno == EINTR) continue;
    if (events < 0 || ready.fd < 0) return CallEnd::kLost;
    if (events == 0) continue;
    return PQconsumeInput(conn) ? CallEnd::kAnswered : CallEnd::kLost;
  }
}

// The rows of one copy of the scan in binary form, one message per row
// from the client library, read in place. The engine reads the rows from
// one snapshot however long the copy takes. Dropping the cursor before
// the end cancels the statement on the engine. Each message is waited for
// only until the store's call deadline; a store that falls silent ends
// the reading as failed and its connection is given up.
class PostgresCursor : public RecordCursor {
 public:
  PostgresCursor(PGconn* conn, PgLink& link) : conn_(conn), link_(link) {}
  ~PostgresCursor() override {
    if (!finished_) Cancel();
    Release();
    DrainInTime();
  }

  Step Next(std::size_t limit, const Visitor& visit) override {
    if (finished_) return failed_ ? Step::kFailed : Step::kEnd;
    StRecView row;
    for (std::size_t n = 0; n < limit;) {
      switch (decoder_.Next(row)) {
        case CopyRowDecoder::Step::kRow:
          ++n;
          if (!visit(row)) return Step::kMore;
          break;
        case CopyRowDecoder::Step::kNeedMore:
          if (Receive() <= 0) return Finish(false);
          break;
        case CopyRowDecoder::Step::kEnd:
          return Finish(true);
        case CopyRowDecoder::Step::kBroken:
          link_.Report("reading", "the engine sent rows of another shape than the scan's");
          Cancel();
          return Finish(false);
      }
    }
    return Step::kMore;
  }

 private:
  // The next message of the copy: its size, -1 when the copy ended, -2
  // when it failed or the store fell silent (the link is then abandoned).
  int Receive() {
    Release();
    while (copying_ && !abandoned_) {
      const int size = PQgetCopyData(conn_, &message_, 1);
      if (size > 0) decoder_.Feed(message_, static_cast<std::size_t>(size));
      copying_ = size >= 0;
      if (size != 0) return size;
      const CallEnd end = AwaitCopyData(conn_, link_.Deadline());
      if (end != CallEnd::kAnswered) Abandon(end == CallEnd::kTimedOut ? "no answer in time" : PQerrorMessage(conn_));
    }
    return abandoned_ ? -2 : -1;
  }

  void Release() {
    if (message_ != nullptr) PQfreemem(message_);
    message_ = nullptr;
  }

  void Abandon(const char* why) {
    link_.Report("reading", why);
    link_.Abandon();
    abandoned_ = true;
  }

  // After the end mark the copy must end too, with the statement's
  // success; anything else is a failure, logged with the engine's words.
  Step Finish(bool sawEndMark) {
    bool clean = sawEndMark && Receive() == -1;
    Release();
    if (!abandoned_) {
      PgResult result(AwaitResult(conn_, link_.Deadline()) == CallEnd::kAnswered ? PQgetResult(conn_) : nullptr);
      clean = clean && PQresultStatus(result.get()) == PGRES_COMMAND_OK;
      if (!clean) {
        std::string why = result != nullptr ? PQresultErrorMessage(result.get()) : "";
        if (why.empty()) why = PQerrorMessage(conn_);
        if (why.empty()) why = "the copy did not end at its end mark";
        link_.Report("reading", why.c_str());
      }
    }
    DrainInTime();
    finished_ = true;
    failed_ = !clean;
    return clean ? Step::kEnd : Step::kFailed;
  }

  // Reads and drops the rest of a copy (cancelled, or broken off) and
  // what results are still on their way, as long as they come in time.
  void DrainInTime() {
    while (!abandoned_) {
      const int size = Receive();
      Release();
      if (size < 0) break;
    }
    while (!abandoned_) {
      if (AwaitResult(conn_, link_.Deadline()) != CallEnd::kAnswered) {
        Abandon("no answer in time");
        return;
      }
      PGresult* result = PQgetResult(conn_);
      if (result == nullptr) return;
      const bool copying = PQresultStatus(result) == PGRES_COPY_OUT;
      PQclear(result);
      if (copying) Abandon("the copy would not end");  // never loops on it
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
  PgLink& link_;
  CopyRowDecoder decoder_;
  char* message_ = nullptr;  // the message the decoder reads, owned by the client library
  bool copying_ = true;  // the copy's data has not ended yet
  bool finished_ = false;
  bool failed_ = false;
  bool abandoned_ = false;
};

// A copy takes no parameters, so the scan's values go into its text as
// literals: numbers as quoted decimals, names as hex digits only, so
// nothing a name holds can end its literal.
std::string Literal(const ScanValue& value) {
  if (value.kind == ScanValue::Kind::kInt32) return "'" + std::to_string(value.number) + "'::integer";
  static const char kHex[] = "0123456789abcdef";
  std::string text = "decode('";
  for (const char c : value.name) {
    const auto byte = static_cast<unsigned char>(c);
    text += kHex[byte >> 4];
    text += kHex[byte & 0xF];
  }
  return text + "', 'hex')";
}

// The filter's text with each placeholder "$N" replaced by its value.
std::string WithValues(const ScanFilter& filter) {
  std::string text;
  for (std::size_t i = 0; i < filter.where.size(); ++i) {
    const char c = filter.where[i];
    if (c != '$') {
      text += c;
      continue;
    }
    std::size_t number = 0;
    while (i + 1 < filter.where.size() && filter.where[i + 1] >= '0' && filter.where[i + 1] <= '9') {
      number = number * 10 + static_cast<std::size_t>(filter.where[++i] - '0');
    }
    text += number >= 1 && number <= filter.values.size() ? Literal(filter.values[number - 1]) : "NULL";
  }
  return text;
}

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
  PostgresSession(const ConnectionSpec& spec, const StoreTiming& timing, StoreOutage& outage,
                  RepeatedLines& failures) :
      link_(spec, timing, outage, failures) {}

  bool Open(std::string& error) { return link_.Open(error); }

  // One transaction for the batch, sent whole. A duplicate inserts
  // nothing and a missing name removes nothing, without an error, so they
  // stand alone; a failure refuses the whole batch.
  void ApplyWrites(const std::vector<WriteOp>& ops, std::vector<StoreResult>& results) override {
    results.assign(ops.size(), StoreResult::kFailed);
    if (ops.empty()) return;
    std::vector<Parameters> params(ops.size());
    std::vector<PgSend> statements;
    for (std::size_t i = 0; i < ops.size(); ++i) {
      WriteParameters(ops[i], params[i]);
      const bool insert = ops[i].kind == WriteOp::Kind::kInsert;
      statements.push_back(SendPrepared(insert ? kInsertStatement : kRemoveStatement, params[i]));
    }
    std::vector<PgResult> answers;
    const char* what = ops.size() > 1 ? "writing" : KindOf(ops.front());
    if (link_.Write(what, statements, answers) != StoreResult::kOk || answers.size() != ops.size()) return;
    for (std::size_t i = 0; i < ops.size(); ++i) {
      const bool changed = std::strcmp(PQcmdTuples(answers[i].get()), "0") != 0;
      const bool insert = ops[i].kind == WriteOp::Kind::kInsert;
      results[i] = changed ? StoreResult::kOk : insert ? StoreResult::kDuplicate : StoreResult::kMissing;
    }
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
    const std::string sql = "COPY (SELECT name, grp, rating_num, rating_den, info FROM records WHERE " +
                            WithValues(filter) + " ORDER BY name) TO STDOUT (FORMAT binary)";
    if (!PQsendQuery(conn, sql.c_str())) {
      link_.Report("reading", PQerrorMessage(conn));
      link_.Abandon();
      return nullptr;
    }
    const CallEnd end = AwaitResult(conn, link_.Deadline());
    PgResult first(end == CallEnd::kAnswered ? PQgetResult(conn) : nullptr);
    if (PQresultStatus(first.get()) != PGRES_COPY_OUT) {
      link_.Report("reading", end == CallEnd::kTimedOut ? "no answer in time" : PQerrorMessage(conn));
      link_.Abandon();
      return nullptr;
    }
    return std::make_unique<PostgresCursor>(conn, link_);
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
  auto session = std::make_unique<PostgresSession>(spec_, timing_, outage_, failures_);
  // A store away for now is waited for by the session's first request.
  if (!session->Open(error) && LastingConnectFailure(error)) return nullptr;
  return session;
}
