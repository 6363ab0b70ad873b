#include "server/store/postgres/postgres_store.h"

#include <arpa/inet.h>
#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "server/log/server_log.h"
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

// Reads and drops whatever results are still on their way.
void Drain(PGconn* conn) {
  while (PGresult* result = PQgetResult(conn)) PQclear(result);
}

// Rows of one statement in single-row mode: the server never holds more
// than one row of the answer at a time. Dropping the cursor before the
// end cancels the statement on the engine.
class PostgresCursor : public RecordCursor {
 public:
  PostgresCursor(PGconn* conn, PgResult first, const ConnectionSpec& spec) :
      conn_(conn), pending_(std::move(first)), spec_(spec) {}
  ~PostgresCursor() override {
    if (!finished_) Cancel();
    pending_.reset();
    Drain(conn_);
  }

  Step Next(std::size_t limit, const Visitor& visit) override {
    if (finished_) return failed_ ? Step::kFailed : Step::kEnd;
    for (std::size_t n = 0; n < limit; ++n) {
      if (pending_ == nullptr) pending_.reset(PQgetResult(conn_));
      const ExecStatusType status = PQresultStatus(pending_.get());
      if (status != PGRES_SINGLE_TUPLE) return Finish(status == PGRES_TUPLES_OK);
      ReadRow(pending_.get(), rec_, info_);
      pending_.reset();
      if (!visit(rec_)) break;
    }
    return Step::kMore;
  }

 private:
  Step Finish(bool clean) {
    if (!clean) LogLine(LogLevel::kError, "reading: " + spec_.Clean(PQerrorMessage(conn_)));
    pending_.reset();
    Drain(conn_);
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
  PgResult pending_;
  const ConnectionSpec& spec_;
  bool finished_ = false;
  bool failed_ = false;
  StRec rec_;
  std::string info_;
};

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
    PGconn* conn = conn_.get();
    const int count = params.count();
    if (!PQsendQueryParams(conn, sql.c_str(), count, params.types(), params.values(), params.lengths(),
                           params.formats(), kBinary) ||
        !PQsetSingleRowMode(conn)) {
      Report("reading", PQerrorMessage(conn));
      Drain(conn);
      return nullptr;
    }
    PgResult first(PQgetResult(conn));
    const ExecStatusType status = PQresultStatus(first.get());
    if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK) {
      Report("reading", PQerrorMessage(conn));
      first.reset();
      Drain(conn);
      return nullptr;
    }
    return std::make_unique<PostgresCursor>(conn, std::move(first), spec_);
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
