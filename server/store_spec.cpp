#include "server/store_spec.h"

#include "server/store/postgres/postgres_store.h"

namespace {

std::unique_ptr<StoreFactory> OpenSqlite(const std::string& path, const SqliteSettings& settings,
                                         std::string& error) {
  auto store = std::make_unique<SqliteStore>();
  if (!store->Open(path, settings, error)) {
    error = "cannot open " + path + ": " + error;
    return nullptr;
  }
  return store;
}

std::unique_ptr<StoreFactory> OpenPostgres(const std::string& spec, std::string& error) {
  auto store = std::make_unique<PostgresStore>();
  if (!store->Open(spec, error)) return nullptr;
  return store;
}

}  // namespace

std::unique_ptr<StoreFactory> OpenStore(const std::string& spec, const SqliteSettings& settings, std::string& error) {
  const std::string prefix = kSqliteStorePrefix;
  if (spec.compare(0, prefix.size(), prefix) == 0 && spec.size() > prefix.size()) {
    return OpenSqlite(spec.substr(prefix.size()), settings, error);
  }
  if (spec.compare(0, prefix.size(), prefix) != 0 && LooksLikePostgresSpec(spec)) {
    // Never a store that looks read-only and takes writes after all.
    if (settings.readOnly) {
      error = "--read-only serves SQLite stores only";
      return nullptr;
    }
    return OpenPostgres(spec, error);
  }
  error = "the store must be sqlite:FILE or a PostgreSQL connection string (postgresql://... or key=value)";
  return nullptr;
}
