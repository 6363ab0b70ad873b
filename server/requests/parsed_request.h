// A request line read once into the value the server acts on.
//
// The connection checks the frame's password, then reads the line here:
// routing (a write to the store pool's batches, a read to a storage
// thread, a refusal or closeserver answered at once), the store call and
// the answer all take this value, so a request is never read twice.
//
//   insert name=X ...   the record; refused without a name, or when the
//                       name or info holds a control byte other than the tab
//   remove name=X       the name (control bytes are let through, so a
//                       record stored before they were refused can go)
//   select [criteria]   the criteria pair
//   DBinfo, closeserver nothing more
//
// A name word longer than 63 bytes (other than a select's pattern) is
// refused rather than cut to another record's name; so is any other word.
#ifndef RECDB_SERVER_REQUESTS_PARSED_REQUEST_H_
#define RECDB_SERVER_REQUESTS_PARSED_REQUEST_H_

#include <cstdint>
#include <string>

#include "server/store/store_session.h"

struct ParsedRequest {
  enum class Kind { kRefused, kInsert, kRemove, kSelect, kDBinfo, kCloseserver };
  Kind kind = Kind::kRefused;
  std::int32_t database = 0;
  WriteOp write;          // kInsert, kRemove
  ScanCriteria criteria;  // kSelect

  bool Writes() const { return kind == Kind::kInsert || kind == Kind::kRemove; }
};

// `text` is the frame's request line without its zero byte.
ParsedRequest ParseRequest(std::int32_t database, const std::string& text);

#endif  // RECDB_SERVER_REQUESTS_PARSED_REQUEST_H_
