// The part of a select's criteria that an engine can put into its SQL, so
// that an index narrows the scan instead of every record being read.
//
// The conditions are exact consequences of SChecking: they may leave out
// only records that the matcher refuses, and the caller still tests every
// record it sends. A name pattern gives a key range over the text before
// its first "*" (and, for an engine that matches bytes exactly, a LIKE with
// every other character literal); a group range gives BETWEEN; each closed
// rating side compares cross products in 64 bits, with the record's second
// component made positive, as SRcmpRating does.
// The engine binds the values: placeholder 1 is always the database number.
#ifndef RECDB_SERVER_STORE_SCAN_FILTER_H_
#define RECDB_SERVER_STORE_SCAN_FILTER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "server/store/store_session.h"

struct ScanValue {
  enum class Kind { kInt32, kName };
  Kind kind;
  std::int32_t number = 0;
  std::string name;  // bytes, never a zero among them
};

// How an engine writes what differs between the two SQL dialects.
struct SqlDialect {
  const char* placeholder;  // "$" (then 1, 2, ...) or "?"
  const char* wide;         // the cast to a 64-bit integer, or "" when every integer is one
  bool likeMatchesBytes;    // LIKE compares bytes case-sensitively: patterns may use it
};

struct ScanFilter {
  std::string where;               // "db = $1 AND ..."
  std::vector<ScanValue> values;   // the value of placeholder i + 1 at i
};

ScanFilter BuildScanFilter(std::int32_t database, const ScanCriteria* criteria, const SqlDialect& dialect);

// The least text that sorts after every text beginning with `prefix`:
// trailing 0xFF bytes dropped, the last byte left raised by one. False
// when nothing is left (no upper bound).
bool NextPrefix(std::string_view prefix, std::string& next);

// A "*" pattern as a LIKE pattern: "*" becomes "%", and "%", "_" and "\"
// are escaped with "\" so they stand for themselves.
std::string LikePattern(std::string_view pattern);

#endif  // RECDB_SERVER_STORE_SCAN_FILTER_H_
