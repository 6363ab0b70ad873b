// The storage seam: all that the request handler and the serving loop know
// of where the records are kept.
//
// A StoreFactory stands for one configured store (an SQLite file, a
// PostgreSQL database); it is opened once at start and then opens one
// StoreSession per worker. A session owns its own connection to the
// engine and is used by one thread at a time; sessions of one factory may
// be used by different threads at once. Within a database number the
// record name is the key; nothing is ever overwritten silently.
//
// Writes come in batches: one transaction holds the whole batch, and every
// write in it has been committed when the call returns, so the caller may
// acknowledge them to their clients at once. A write refused for its own
// sake (a duplicate name, a missing one) is refused alone and the others
// stand; a storage failure refuses the whole batch and changes nothing.
// Storage
// failures are written to the server log by the engine (never a password);
// the caller only sees kFailed.
//
// A select reads through a RecordCursor, in chunks: the caller asks for at
// most N records at a time and may wait between chunks (a slow client
// draining its socket) for as long as it likes. While a cursor is open its
// session does nothing else; dropping the cursor before its end cancels
// the query.
#ifndef RECDB_SERVER_STORE_STORE_SESSION_H_
#define RECDB_SERVER_STORE_STORE_SESSION_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "strec/strec.h"
#include "strec/strec_view.h"

enum class StoreResult {
  kOk,
  kDuplicate,  // insert: that name already exists in that database
  kMissing,    // remove: no record of that name in that database
  kFailed,     // the storage itself failed; nothing was changed
};

// What the store tells of itself in a DBinfo answer, beside the count.
struct StoreCondition {
  bool readOnly = false;               // served with every write refused
  bool lastWriteFoundNoSpace = false;  // the latest write failed for lack of disk space
};

// The criteria pair of a select as GetCrit fills it. An engine may use it
// to leave out records that SChecking would refuse, never any other; the
// caller still tests every record it sends.
struct ScanCriteria {
  StRec low;
  StRec high;
};

class RecordCursor {
 public:
  enum class Step {
    kMore,    // more records may follow: call Next again
    kEnd,     // every record has been visited
    kFailed,  // the storage failed mid-way; the records so far were real
  };
  // Called per record, read in place: the view's bytes are only valid
  // during the call. Returning false ends this chunk after that record
  // (the cursor stays usable).
  using Visitor = std::function<bool(const StRecView&)>;

  virtual ~RecordCursor() = default;
  // Visits up to `limit` further records in name order (byte order).
  virtual Step Next(std::size_t limit, const Visitor& visit) = 0;
};

// One insert or remove; the record owns its info text, so a queued write
// holds everything it needs.
struct WriteOp {
  enum class Kind { kInsert, kRemove };
  Kind kind = Kind::kInsert;
  std::int32_t database = 0;
  StRec record;  // a remove reads only the name
  // When the write was queued (unset: when its batch began); a wait for
  // a busy store counts from here, however long the write waited its turn.
  std::chrono::steady_clock::time_point queued{};
};

// A batch that failed changed nothing: every op it had taken is refused.
void RefuseTaken(std::vector<StoreResult>& results);

class StoreSession {
 public:
  virtual ~StoreSession() = default;

  // Carries out `ops` in order in one transaction; `results` gets one
  // entry per op. kDuplicate and kMissing refuse that op alone; kFailed
  // refuses it and every op not refused for its own sake.
  virtual void ApplyWrites(const std::vector<WriteOp>& ops, std::vector<StoreResult>& results) = 0;

  // A batch of one.
  StoreResult Insert(std::int32_t database, const StRec& rec);
  StoreResult Remove(std::int32_t database, const char* name);
  virtual StoreResult Count(std::int32_t database, std::int64_t& count) = 0;

  // Starts reading the records of `database` (all of them when `criteria`
  // is null) from one snapshot, however long the reading takes. Null when
  // the storage failed before the first record: nothing was read then.
  // The cursor must end before the session does.
  virtual std::unique_ptr<RecordCursor> OpenScan(std::int32_t database, const ScanCriteria* criteria) = 0;

  // Safe beside the other calls; an engine that cannot tell answers the
  // default (writable, no failure seen).
  virtual StoreCondition Condition() const { return {}; }
};

class StoreFactory {
 public:
  virtual ~StoreFactory() = default;
  // A new session with a connection of its own; null with the reason in
  // `error` when it could not be opened.
  virtual std::unique_ptr<StoreSession> OpenSession(std::string& error) = 0;
  // Names the store for the log, without any password.
  virtual std::string Describe() const = 0;
};

#endif  // RECDB_SERVER_STORE_STORE_SESSION_H_
