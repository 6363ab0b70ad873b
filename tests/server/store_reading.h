// Reading a whole scan into memory, for tests of the store and of the
// requests that use it.
#ifndef RECDB_TESTS_SERVER_STORE_READING_H_
#define RECDB_TESTS_SERVER_STORE_READING_H_

#include <memory>
#include <string>
#include <vector>

#include "server/store/store_session.h"

// A record of its own made from a view, as a client would receive it.
inline StRec RecordOf(const StRecView& view) {
  StRec rec;
  CopyFields(view, rec);
  if (view.info != nullptr) rec.SetInfo(std::string(view.info, view.infoLength).c_str());
  return rec;
}

// Every record the scan gives, read in chunks of `chunk`; `ok` (when not
// null) tells whether the scan opened and ended cleanly.
inline std::vector<StRec> ReadScan(StoreSession& session, std::int32_t database,
                                   const ScanCriteria* criteria = nullptr, bool* ok = nullptr,
                                   std::size_t chunk = 100) {
  std::vector<StRec> records;
  if (ok != nullptr) *ok = false;
  std::unique_ptr<RecordCursor> cursor = session.OpenScan(database, criteria);
  if (cursor == nullptr) return records;
  RecordCursor::Step step;
  do {
    step = cursor->Next(chunk, [&](const StRecView& rec) {
      records.push_back(RecordOf(rec));
      return true;
    });
  } while (step == RecordCursor::Step::kMore);
  if (ok != nullptr) *ok = step == RecordCursor::Step::kEnd;
  return records;
}

inline std::vector<std::string> NamesOf(const std::vector<StRec>& records) {
  std::vector<std::string> names;
  for (const StRec& rec : records) names.emplace_back(rec.name);
  return names;
}

#endif  // RECDB_TESTS_SERVER_STORE_READING_H_
