// How the SQLite store reads a select: a group range that holds a small
// share of the records goes through the group index, anything else along
// the names; and a file without the index still answers group ranges.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "requanfunc/criteria.h"
#include "server/store/sqlite/scan_plan.h"
#include "server/store/sqlite/sqlite_store.h"
#include "tests/server/store_reading.h"
#include "tests/server/temp_database.h"
#include "tests/support/record_builder.h"

namespace {

constexpr int kRecords = 400;
constexpr int kGroups = 50;  // 8 records a group

class ScanPlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SqliteStore store;
    std::string error;
    ASSERT_TRUE(store.Open(db_.path(), SqliteSettings{SyncLevel::kNormal}, error)) << error;
    std::unique_ptr<StoreSession> session = store.OpenSession(error);
    ASSERT_NE(session, nullptr) << error;
    for (int i = 0; i < kRecords; ++i) {
      const std::string name = "n" + std::to_string(kRecords - i);
      ASSERT_EQ(session->Insert(0, Record(name.c_str(), i % kGroups)), StoreResult::kOk);
    }
  }

  static ScanCriteria Criteria(const std::string& words) {
    ScanCriteria criteria;
    std::string text = words;
    EXPECT_EQ(GetCrit(text.data(), criteria.low, criteria.high), 0);
    return criteria;
  }

  TempDatabase db_;
};

TEST_F(ScanPlanTest, OnlyARangeHoldingASmallShareGoesThroughTheGroupIndex) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(db_.path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  {
    ScanPlanner planner;
    std::string error;
    ASSERT_TRUE(planner.Open(db, error)) << error;
    struct Case {
      const char* words;
      std::int32_t database;
      ScanPath path;
    };
    // 400 records: a range is narrow up to 49 of them (under an eighth).
    const Case cases[] = {
      {"", 0, ScanPath::kNameOrder},
      {"name=n1* end", 0, ScanPath::kNameOrder},
      {"group=3 end", 0, ScanPath::kGroupIndex},
      {"group=3-8 end", 0, ScanPath::kGroupIndex},    // 48 records
      {"group=3-9 end", 0, ScanPath::kNameOrder},     // 56 records
      {"group=0-49 end", 0, ScanPath::kNameOrder},
      {"name=n1* group=3-4 end", 0, ScanPath::kGroupIndex},
      {"group=700-800 end", 0, ScanPath::kGroupIndex},  // nothing there
      {"group=3 end", 1, ScanPath::kNameOrder},         // an empty database number
    };
    for (const Case& c : cases) {
      const ScanCriteria criteria = Criteria(c.words);
      EXPECT_EQ(planner.Choose(c.database, &criteria), c.path) << c.words << " in " << c.database;
    }
    EXPECT_EQ(planner.Choose(0, nullptr), ScanPath::kNameOrder);
  }
  sqlite3_close(db);
}

TEST_F(ScanPlanTest, AFileWithoutTheGroupIndexStillAnswersGroupRanges) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(db_.path().c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "DROP INDEX records_group", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);

  SqliteStore store;
  SqliteSettings settings;
  settings.readOnly = true;  // serves the file as it is, index or not
  std::string error;
  ASSERT_TRUE(store.Open(db_.path(), settings, error)) << error;
  std::unique_ptr<StoreSession> session = store.OpenSession(error);
  ASSERT_NE(session, nullptr) << error;
  const ScanCriteria criteria = Criteria("group=3 end");
  bool ok = false;
  const std::vector<StRec> found = ReadScan(*session, 0, &criteria, &ok);
  EXPECT_TRUE(ok);
  // Groups of 3: i = 3, 53, ..., 353, named n(400 - i), in name order.
  EXPECT_EQ(NamesOf(found), (std::vector<std::string>{"n147", "n197", "n247", "n297", "n347", "n397", "n47", "n97"}));
}

}  // namespace
