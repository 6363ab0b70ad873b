#include "store_spec.h"

#include "postgres_store.h"

namespace {

std::unique_ptr<StoreFactory> OpenSqlite(const std::string& path, SyncLevel sync, std::string& error) {
  auto store = std::make_unique<SqliteStore>();
  if (!store->Open(path, sync, error)) {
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

std::unique_ptr<StoreFactory> OpenStore(const std::string& spec, SyncLevel sync, std::string& error) {
  const std::string prefix = kSqliteStorePrefix;
  if (spec.compare(0, prefix.size(), prefix) == 0 && spec.size() > prefix.size()) {
    return OpenSqlite(spec.substr(prefix.size()), sync, error);
  }
  if (spec.compare(0, prefix.size(), prefix) != 0 && LooksLikePostgresSpec(spec)) return OpenPostgres(spec, error);
  error = "the store must be sqlite:FILE or a PostgreSQL connection string (postgresql://... or key=value)";
  return nullptr;
}
