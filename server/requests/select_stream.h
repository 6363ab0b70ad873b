// The records of an accepted select, produced a piece at a time.
//
// The stream owns the store's cursor, and so the read snapshot of the
// answer: every record comes from the moment the select began, however
// long the client takes to read them, and dropping the stream releases the
// snapshot. Each Fill appends records until the caller's buffer holds
// about as much as it asked for, so the memory of an answer stays bounded
// whatever its size. The cursor must end before the session it came from.
//
// Records go from the store's row straight into the answer's bytes; only a
// select with criteria copies a name and the numbers into a record of its
// own, for the matcher to judge.
#ifndef RECDB_SERVER_REQUESTS_SELECT_STREAM_H_
#define RECDB_SERVER_REQUESTS_SELECT_STREAM_H_

#include <cstddef>
#include <memory>
#include <string>

#include "server/store/store_session.h"

class SelectStream {
 public:
  SelectStream(const ScanCriteria& criteria, std::unique_ptr<RecordCursor> cursor);

  // Appends records to `out` until it holds at least `target` bytes or
  // the records run out; then the end mark goes in and Fill returns true.
  // A storage failure mid-way ends the stream on a record cut short,
  // which the client sees as a broken answer rather than a short one.
  bool Fill(std::string& out, std::size_t target);

 private:
  bool Passes(const StRecView& rec);

  ScanCriteria criteria_;
  bool judge_;    // false when the criteria take every record
  StRec judged_;  // the record the matcher sees; its info stays null
  std::unique_ptr<RecordCursor> cursor_;
};

#endif  // RECDB_SERVER_REQUESTS_SELECT_STREAM_H_
