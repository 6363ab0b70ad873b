// The SQLite store: keys per database number, name order, refusals that
// change nothing, snapshots, and data that outlives the process's handles.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <vector>

#include "record_store.h"
#include "temp_database.h"

namespace {

StRec Record(const char* name, int group = 0, int num = 1, int den = 2, const char* info = nullptr) {
  StRec rec;
  std::strncpy(rec.name, name, kMaxNameLength);
  rec.name[kMaxNameLength] = '\0';
  rec.group = group;
  rec.ratingNum = num;
  rec.ratingDen = den;
  rec.SetInfo(info);
  return rec;
}

class RecordStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(store_.Open(db_.path(), SyncLevel::kNormal, error)) << error;
    session_ = std::make_unique<StoreSession>(store_);
    ASSERT_TRUE(session_->ok()) << session_->error();
  }

  std::vector<StRec> All(std::int32_t database, StoreSession* session = nullptr) {
    std::vector<StRec> out;
    const StoreResult result = (session != nullptr ? *session : *session_)
                                   .Scan(
                                       database, [] { return true; },
                                       [&](const StRec& rec) {
                                         out.push_back(rec);
                                         return true;
                                       });
    EXPECT_EQ(result, StoreResult::kOk);
    return out;
  }

  std::vector<std::string> Names(std::int32_t database) {
    std::vector<std::string> names;
    for (const StRec& rec : All(database)) names.emplace_back(rec.name);
    return names;
  }

  TempDatabase db_;
  RecordStore store_;
  std::unique_ptr<StoreSession> session_;
};

TEST_F(RecordStoreTest, ScansInByteOrderOfTheName) {
  for (const char* name : {"b", "a", "B", "\xC0x", "ab", "a b", "~"}) {
    ASSERT_EQ(session_->Insert(0, Record(name)), StoreResult::kOk) << name;
  }
  EXPECT_EQ(Names(0), (std::vector<std::string>{"B", "a", "a b", "ab", "b", "~", "\xC0x"}));
}

TEST_F(RecordStoreTest, KeepsEveryFieldAndTellsNoInfoFromEmptyInfo) {
  const std::string longName(kMaxNameLength, 'n');
  ASSERT_EQ(session_->Insert(3, Record(longName.c_str(), -7, 5, -3, nullptr)), StoreResult::kOk);
  ASSERT_EQ(session_->Insert(3, Record("empty", 2147483647, 0, 0, "")), StoreResult::kOk);
  ASSERT_EQ(session_->Insert(3, Record("text", -2147483647 - 1, 1, 2, "<b>x=y</b>")), StoreResult::kOk);
  const std::vector<StRec> all = All(3);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_STREQ(all[0].name, "empty");
  EXPECT_EQ(all[0].group, 2147483647);
  ASSERT_NE(all[0].info, nullptr);
  EXPECT_STREQ(all[0].info, "");
  EXPECT_EQ(std::string(all[1].name), longName);
  EXPECT_EQ(all[1].group, -7);
  EXPECT_EQ(all[1].ratingNum, 5);
  EXPECT_EQ(all[1].ratingDen, -3);
  EXPECT_EQ(all[1].info, nullptr);
  EXPECT_EQ(all[2].group, -2147483647 - 1);
  EXPECT_STREQ(all[2].info, "<b>x=y</b>");
}

TEST_F(RecordStoreTest, ADuplicateNameIsRefusedAndChangesNothing) {
  ASSERT_EQ(session_->Insert(1, Record("x", 1, 1, 1, "first")), StoreResult::kOk);
  EXPECT_EQ(session_->Insert(1, Record("x", 2, 2, 2, "second")), StoreResult::kDuplicate);
  const std::vector<StRec> all = All(1);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].group, 1);
  EXPECT_STREQ(all[0].info, "first");
}

TEST_F(RecordStoreTest, DatabaseNumbersAreKeptApart) {
  ASSERT_EQ(session_->Insert(1, Record("x", 1)), StoreResult::kOk);
  ASSERT_EQ(session_->Insert(2, Record("x", 2)), StoreResult::kOk);
  ASSERT_EQ(session_->Insert(-1, Record("y")), StoreResult::kOk);
  EXPECT_EQ(session_->Remove(3, "x"), StoreResult::kMissing);
  EXPECT_EQ(session_->Remove(1, "x"), StoreResult::kOk);
  EXPECT_EQ(session_->Remove(1, "x"), StoreResult::kMissing);
  EXPECT_TRUE(Names(1).empty());
  ASSERT_EQ(All(2).size(), 1u);
  EXPECT_EQ(All(2)[0].group, 2);
  std::int64_t count = -1;
  EXPECT_EQ(session_->Count(2, count), StoreResult::kOk);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(session_->Count(-1, count), StoreResult::kOk);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(session_->Count(99, count), StoreResult::kOk);
  EXPECT_EQ(count, 0);
}

TEST_F(RecordStoreTest, AScanSeesOneSnapshotAndCanStop) {
  for (const char* name : {"a", "b", "c"}) ASSERT_EQ(session_->Insert(0, Record(name)), StoreResult::kOk);
  StoreSession writer(store_);
  ASSERT_TRUE(writer.ok());
  std::vector<std::string> seen;
  const StoreResult result = session_->Scan(
      0, [] { return true; },
      [&](const StRec& rec) {
        seen.emplace_back(rec.name);
        if (seen.size() == 1) {
          EXPECT_EQ(writer.Insert(0, Record("bb")), StoreResult::kOk);
          EXPECT_EQ(writer.Remove(0, "c"), StoreResult::kOk);
        }
        return true;
      });
  EXPECT_EQ(result, StoreResult::kOk);
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(Names(0), (std::vector<std::string>{"a", "b", "bb"}));

  int visits = 0;
  EXPECT_EQ(session_->Scan(
                0, [] { return true; }, [&](const StRec&) { return ++visits < 2; }),
            StoreResult::kAborted);
  EXPECT_EQ(visits, 2);
  EXPECT_EQ(session_->Scan(
                0, [] { return false; }, [&](const StRec&) { return true; }),
            StoreResult::kAborted);
  // Nothing of the stopped scans holds the database: writes still go through.
  EXPECT_EQ(writer.Insert(0, Record("d")), StoreResult::kOk);
}

TEST_F(RecordStoreTest, UsesWriteAheadLogAndKeepsDataAfterReopening) {
  ASSERT_EQ(session_->Insert(5, Record("kept", 4, 3, 2, "i")), StoreResult::kOk);
  session_.reset();

  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(db_.path().c_str(), &raw), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(raw, "PRAGMA journal_mode", -1, &stmt, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "wal");
  sqlite3_finalize(stmt);
  sqlite3_close(raw);

  RecordStore reopened;
  std::string error;
  ASSERT_TRUE(reopened.Open(db_.path(), SyncLevel::kFull, error)) << error;
  StoreSession session(reopened);
  ASSERT_TRUE(session.ok());
  const std::vector<StRec> all = All(5, &session);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_STREQ(all[0].name, "kept");
  EXPECT_STREQ(all[0].info, "i");
}

TEST(RecordStoreOpen, ReportsAFileThatCannotBeOpened) {
  RecordStore store;
  std::string error;
  EXPECT_FALSE(store.Open("/nonexistent-folder/x/records.sqlite", SyncLevel::kNormal, error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
