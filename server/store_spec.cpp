#include "store_spec.h"

std::unique_ptr<StoreFactory> OpenStore(const std::string& spec, const SqliteSettings& settings, std::string& error) {
  const std::string prefix = kSqliteStorePrefix;
  if (spec.compare(0, prefix.size(), prefix) != 0 || spec.size() == prefix.size()) {
    error = "the store must be sqlite:FILE";
    return nullptr;
  }
  const std::string path = spec.substr(prefix.size());
  auto store = std::make_unique<SqliteStore>();
  if (!store->Open(path, settings, error)) {
    error = "cannot open " + path + ": " + error;
    return nullptr;
  }
  return store;
}
