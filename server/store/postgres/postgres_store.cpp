#include "postgres_store.h"

#include <arpa/inet.h>
#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "copy_rows.h"
#include "pg_schema.h"
#include "scan_filter.h"
#include "server_log.h"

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

// Reads and drops whatever results are still on their way.
void Drain(PGconn* conn) {
  while (PGresult* result = PQgetResult(conn)) PQclear(result);
}

// Ends a copy that is still running (its rows are dropped), then reads
// and drops whatever results are still on their way.
void DrainCopy(PGconn* conn) {
  char* rest = nullptr;
  while (PQgetCopyData(conn, &rest, 0) > 0) {
    PQfreemem(rest);
    rest = nullptr;
  }
  while (PGresult* result = PQgetResult(conn)) {
    const bool stuck = PQresultStatus(result) == PGRES_COPY_OUT;
    PQclear(result);
    if (stuck) break;  // cannot happen once the copy data ended; never loop on it
  }
}

// The rows of one copy of the scan in binary form, one message per row
// from the client library, read in place. The engine reads the rows from
// one snapshot however long the copy takes. Dropping the cursor before
// the end cancels the statement on the engine.
class PostgresCursor : public RecordCursor {
 public:
  PostgresCursor(PGconn* conn, const ConnectionSpec& spec) : conn_(conn), spec_(spec) {}
  ~PostgresCursor() override {
    if (!finished_) Cancel();
    Release();
    DrainCopy(conn_);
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
          if (!Receive()) return Finish(false);
          break;
        case CopyRowDecoder::Step::kEnd:
          return Finish(true);
        case CopyRowDecoder::Step::kBroken:
          LogLine(LogLevel::kError, "reading: the engine sent rows of another shape than the scan's");
          Cancel();
          return Finish(false);
      }
    }
    return Step::kMore;
  }

 private:
  // The next message of the copy; false when the copy ended or failed.
  bool Receive() {
    Release();
    const int size = PQgetCopyData(conn_, &message_, 0);
    if (size <= 0) return false;
    decoder_.Feed(message_, static_cast<std::size_t>(size));
    return true;
  }

  void Release() {
    if (message_ != nullptr) PQfreemem(message_);
    message_ = nullptr;
  }

  // After the end mark the copy must end too, with the statement's
  // success; anything else is a failure, logged with the engine's words.
  Step Finish(bool sawEndMark) {
    Release();
    bool clean = sawEndMark && PQgetCopyData(conn_, &message_, 0) == -1;
    Release();
    PgResult result(PQgetResult(conn_));
    clean = clean && PQresultStatus(result.get()) == PGRES_COMMAND_OK;
    if (!clean) {
      std::string why = result != nullptr ? PQresultErrorMessage(result.get()) : "";
      if (why.empty()) why = PQerrorMessage(conn_);
      if (why.empty()) why = "the copy did not end at its end mark";
      LogLine(LogLevel::kError, "reading: " + spec_.Clean(why.c_str()));
    }
    result.reset();
    DrainCopy(conn_);
    finished_ = true;
    failed_ = !clean;
    return clean ? Step::kEnd : Step::kFailed;
  }

  void Cancel() {
    PGcancel* cancel = PQgetCancel(conn_);
    if (cancel == nullptr) return;
    char message[256];
    PQcancel(cancel, message, sizeof message);
    PQfreeCancel(cancel);
  }

  PGconn* conn_;
  const ConnectionSpec& spec_;
  CopyRowDecoder decoder_;
  char* message_ = nullptr;  // the message the decoder reads, owned by the client library
  bool finished_ = false;
  bool failed_ = false;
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

class PostgresSession : public StoreSession {
 public:
  explicit PostgresSession(const ConnectionSpec& spec) : spec_(spec) {}

  bool Open(std::string& error) {
    conn_ = spec_.Connect(error);
    if (conn_ == nullptr) return false;
    if (PrepareStatements(conn_.get(), error)) return true;
    error = spec_.Clean(error.c_str());
    return false;
  }

  StoreResult Insert(std::int32_t database, const StRec& rec) override {
    Parameters params;
    params.Int(database);
    params.Bytes(std::string(rec.name, strnlen(rec.name, kMaxNameLength)));
    params.Int(rec.group);
    params.Int(rec.ratingNum);
    params.Int(rec.ratingDen);
    if (rec.info != nullptr) {
      params.Bytes(rec.info);
    } else {
      params.Null();
    }
    PgResult result = RunPrepared(kInsertStatement, params);
    if (!Succeeded(result, PGRES_COMMAND_OK, "inserting")) return StoreResult::kFailed;
    return std::strcmp(PQcmdTuples(result.get()), "1") == 0 ? StoreResult::kOk : StoreResult::kDuplicate;
  }

  StoreResult Remove(std::int32_t database, const char* name) override {
    Parameters params;
    params.Int(database);
    params.Bytes(std::string(name, strnlen(name, kMaxNameLength)));
    PgResult result = RunPrepared(kRemoveStatement, params);
    if (!Succeeded(result, PGRES_COMMAND_OK, "removing")) return StoreResult::kFailed;
    return std::strcmp(PQcmdTuples(result.get()), "0") == 0 ? StoreResult::kMissing : StoreResult::kOk;
  }

  StoreResult Count(std::int32_t database, std::int64_t& count) override {
    Parameters params;
    params.Int(database);
    PgResult result = RunPrepared(kCountStatement, params);
    if (!Succeeded(result, PGRES_TUPLES_OK, "counting")) return StoreResult::kFailed;
    if (PQntuples(result.get()) != 1 || PQgetlength(result.get(), 0, 0) != 8) return StoreResult::kFailed;
    std::uint64_t wire = 0;
    std::memcpy(&wire, PQgetvalue(result.get(), 0, 0), sizeof wire);
    count = static_cast<std::int64_t>(be64toh(wire));
    return StoreResult::kOk;
  }

  std::unique_ptr<RecordCursor> OpenScan(std::int32_t database, const ScanCriteria* criteria) override {
    if (!EnsureConnected()) return nullptr;
    const ScanFilter filter = BuildScanFilter(database, criteria, kPostgresDialect);
    const std::string sql = "COPY (SELECT name, grp, rating_num, rating_den, info FROM records WHERE " +
                            WithValues(filter) + " ORDER BY name) TO STDOUT (FORMAT binary)";
    PGconn* conn = conn_.get();
    if (!PQsendQuery(conn, sql.c_str())) {
      Report("reading", PQerrorMessage(conn));
      Drain(conn);
      return nullptr;
    }
    PgResult first(PQgetResult(conn));
    if (PQresultStatus(first.get()) != PGRES_COPY_OUT) {
      Report("reading", PQerrorMessage(conn));
      first.reset();
      Drain(conn);
      return nullptr;
    }
    return std::make_unique<PostgresCursor>(conn, spec_);
  }

 private:
  // An idle connection has nothing to say: anything readable on it is the
  // engine ending it (a terminated backend, a restart). Reading that first
  // lets the next request reconnect instead of failing on a dead socket.
  bool LooksAlive() {
    if (conn_ == nullptr || PQstatus(conn_.get()) != CONNECTION_OK) return false;
    for (int round = 0; round < 4; ++round) {
      pollfd ready = {PQsocket(conn_.get()), POLLIN, 0};
      if (poll(&ready, 1, 0) <= 0) break;
      if (!PQconsumeInput(conn_.get())) return false;
    }
    return PQstatus(conn_.get()) == CONNECTION_OK;
  }

  bool EnsureConnected() {
    if (LooksAlive()) return true;
    std::string error;
    if (Open(error)) {
      LogLine(LogLevel::kWarning, "connected again to " + DescribeConnection(conn_.get()));
      return true;
    }
    conn_.reset();
    LogLine(LogLevel::kError, "PostgreSQL connection lost: " + error);
    return false;
  }

  PgResult RunPrepared(const char* statement, Parameters& params) {
    if (!EnsureConnected()) return nullptr;
    const int count = params.count();
    return PgResult(PQexecPrepared(conn_.get(), statement, count, params.values(), params.lengths(),
                                   params.formats(), kBinary));
  }

  bool Succeeded(const PgResult& result, ExecStatusType expected, const char* what) {
    if (result != nullptr && PQresultStatus(result.get()) == expected) return true;
    if (conn_ != nullptr) Report(what, PQerrorMessage(conn_.get()));
    return false;
  }

  void Report(const char* what, const char* message) {
    LogLine(LogLevel::kError, std::string(what) + ": " + spec_.Clean(message));
  }

  const ConnectionSpec& spec_;
  PgConnection conn_;
};

}  // namespace

bool PostgresStore::Open(const std::string& spec, std::string& error) {
  if (!spec_.Read(spec, error)) return false;
  PgConnection conn = spec_.Connect(error);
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
  auto session = std::make_unique<PostgresSession>(spec_);
  if (!session->Open(error)) return nullptr;
  return session;
}
