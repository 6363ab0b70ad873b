/*
 * Turns the --store text into an opened store. ReadStoreKind checks only the form: an sqlite:
 * prefix that names a file, or a string that LooksLikePostgresSpec accepts and
 * ConnectionSpec::Read parses. OpenStore relies on that kind to build and open either an
 * SqliteStore or a PostgresStore. Every failure returns null, with a one-line reason in `error`.
 */
#include "server/store_spec.h"

#include "server/store/postgres/pg_connection.h"
#include "server/store/postgres/postgres_store.h"

namespace {

std::unique_ptr<StoreFactory> OpenSqlite(const std::string& path, const SqliteSettings& settings,
                                         std::string& error) {
  auto store = std::make_unique<SqliteStore>();
  if (!store->Open(path, settings, error)) {
    // The store's own reason is kept and prefixed with the path, so the message names the file
    // that failed.
    error = "cannot open " + path + ": " + error;
    return nullptr;
  }
  return store;
}

std::unique_ptr<StoreFactory> OpenPostgres(const std::string& spec, const StoreTiming& timing, std::string& error) {
  auto store = std::make_unique<PostgresStore>(timing);
  // PostgreSQL's reason is passed on as the store wrote it, without the prefix SQLite errors get.
  if (!store->Open(spec, error)) return nullptr;
  return store;
}

bool HasSqlitePrefix(const std::string& spec) {
  const std::string prefix = kSqliteStorePrefix;
  // compare clamps its count to the spec's length, so a spec shorter than the prefix, such as
  // "sql", compares unequal instead of throwing.
  return spec.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

bool ReadStoreKind(const std::string& spec, StoreKind& kind, std::string& error) {
  if (HasSqlitePrefix(spec)) {
    if (SqliteFileOf(spec).empty()) {
      error = "the store sqlite: names no file";
      return false;
    }
    kind = StoreKind::kSqlite;
    return true;
  }
  if (LooksLikePostgresSpec(spec)) {
    // Only the syntax here: whether the database answers is told at start.
    ConnectionSpec parsed;
    if (!parsed.Read(spec, error)) return false;
    kind = StoreKind::kPostgres;
    return true;
  }
  error = "the store must be sqlite:FILE or a PostgreSQL connection string (postgresql://... or key=value)";
  return false;
}

// Drops the seven bytes of the prefix, so "sqlite:db.sqlite" gives "db.sqlite".
std::string SqliteFileOf(const std::string& spec) { return spec.substr(std::string(kSqliteStorePrefix).size()); }

std::unique_ptr<StoreFactory> OpenStore(const std::string& spec, const SqliteSettings& settings,
                                        const StoreTiming& timing, std::string& error) {
  StoreKind kind;
  if (!ReadStoreKind(spec, kind, error)) return nullptr;
  // SQLite returns before the read-only check, because --read-only is one of its settings.
  if (kind == StoreKind::kSqlite) return OpenSqlite(SqliteFileOf(spec), settings, error);
  // Never a store that looks read-only and takes writes after all.
  if (settings.readOnly) {
    error = "--read-only serves SQLite stores only";
    return nullptr;
  }
  return OpenPostgres(spec, timing, error);
}
