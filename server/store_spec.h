// Choosing the store from the --store text.
//
//   sqlite:FILE          an SQLite file (the default: sqlite:dbserver.sqlite)
//   postgresql://...     a PostgreSQL database, as a libpq URI
//   key=value ...        the same, as libpq's key=value words
//
// The form is checked with the command line, so a store of neither kind is
// a bad value like any other; the store is opened (created and set up when
// new) before the server listens, so a store that cannot be used stops the
// server at once with a message.
#ifndef RECDB_SERVER_STORE_SPEC_H_
#define RECDB_SERVER_STORE_SPEC_H_

#include <memory>
#include <string>

#include "server/store/postgres/store_timing.h"
#include "server/store/sqlite/sqlite_store.h"
#include "server/store/store_session.h"

constexpr const char* kSqliteStorePrefix = "sqlite:";

enum class StoreKind { kSqlite, kPostgres };

// The kind of store `spec` names, or false with a one-line reason.
bool ReadStoreKind(const std::string& spec, StoreKind& kind, std::string& error);

// The file named by an sqlite:FILE store string (which it must be).
std::string SqliteFileOf(const std::string& spec);

// The opened store, or null with a one-line reason in `error`. The
// settings apply to SQLite (PostgreSQL commits as the database is set up,
// and refuses --read-only), the timing to PostgreSQL.
std::unique_ptr<StoreFactory> OpenStore(const std::string& spec, const SqliteSettings& settings,
                                        const StoreTiming& timing, std::string& error);

#endif  // RECDB_SERVER_STORE_SPEC_H_
