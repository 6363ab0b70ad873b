// Telling a record store's file from a foreign one before anything in it
// is changed.
//
// The server only ever writes into a file whose `records` table is the one
// it creates itself (the same columns, types and key, names compared as
// bytes), or into a file that holds no table yet. Anything else belongs to
// another program and is left exactly as it is: not written, not switched
// to another journal mode.
#ifndef RECDB_SERVER_STORE_SQLITE_SQLITE_LAYOUT_H_
#define RECDB_SERVER_STORE_SQLITE_SQLITE_LAYOUT_H_

#include <string>

struct sqlite3;

// The table as the store creates it.
extern const char* const kRecordsTableSql;
// The index on (database, group), carrying the other columns, that narrow
// group ranges are read by, and its name; a file without it is still a
// record store.
extern const char* const kGroupIndexSql;
extern const char* const kGroupIndexName;

enum class FileLayout {
  kEmpty,    // no table at all: the store may create its own
  kRecords,  // the store's own records table
  kForeign,  // a records table of another shape, or only other tables
  kUnreadable,
};

// Reads the file's schema (a read, never a write). For kForeign and
// kUnreadable `error` says why.
FileLayout CheckFileLayout(sqlite3* db, std::string& error);

#endif  // RECDB_SERVER_STORE_SQLITE_SQLITE_LAYOUT_H_
