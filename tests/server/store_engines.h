// Both store engines behind one fixture, for suites that must hold on
// each: SQLite in a temporary file, PostgreSQL in a fresh database of the
// cluster that CTest starts (skipped with a message where there is none).
#ifndef RECDB_TESTS_SERVER_STORE_ENGINES_H_
#define RECDB_TESTS_SERVER_STORE_ENGINES_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "server/store/postgres/postgres_store.h"
#include "server/store/sqlite/sqlite_store.h"
#include "tests/server/temp_database.h"
#include "tests/support/pg_cluster.h"

class StoreEngineTest : public ::testing::TestWithParam<std::string> {
 public:
  static std::string EngineName(const ::testing::TestParamInfo<std::string>& info) { return info.param; }

 protected:
  void SetUp() override {
    std::string error;
    if (GetParam() == "sqlite") {
      auto store = std::make_unique<SqliteStore>();
      ASSERT_TRUE(store->Open(db_.path(), SqliteSettings{SyncLevel::kNormal}, error)) << error;
      store_ = std::move(store);
    } else {
      RECDB_NEED_PG_CLUSTER();
      pgConnection_ = FreshPgDatabase(error);
      ASSERT_FALSE(pgConnection_.empty()) << error;
      auto store = std::make_unique<PostgresStore>();
      ASSERT_TRUE(store->Open(pgConnection_, error)) << error;
      store_ = std::move(store);
    }
    session_ = store_->OpenSession(error);
    ASSERT_NE(session_, nullptr) << error;
  }

  TempDatabase db_;
  std::string pgConnection_;
  std::unique_ptr<StoreFactory> store_;
  std::unique_ptr<StoreSession> session_;
};

#define RECDB_ON_BOTH_ENGINES(suite) \
  INSTANTIATE_TEST_SUITE_P(Engines, suite, ::testing::Values("sqlite", "postgresql"), StoreEngineTest::EngineName)

#endif  // RECDB_TESTS_SERVER_STORE_ENGINES_H_
