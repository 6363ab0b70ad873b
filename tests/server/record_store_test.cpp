// The SQLite store: keys per database number, name order, refusals that
// change nothing, snapshots, and data that outlives the process's handles.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <vector>

#include "record_builder.h"
#include "sqlite_store.h"
#include "store_reading.h"
#include "temp_database.h"

namespace {


class RecordStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(store_.Open(db_.path(), SyncLevel::kNormal, error)) << error;
    session_ = store_.OpenSession(error);
    ASSERT_NE(session_, nullptr) << error;
  }

  std::vector<StRec> All(std::int32_t database, StoreSession* session = nullptr) {
    bool ok = false;
    std::vector<StRec> out = ReadScan(session != nullptr ? *session : *session_, database, nullptr, &ok);
    EXPECT_TRUE(ok);
    return out;
  }

  std::vector<std::string> Names(std::int32_t database) {
    return NamesOf(All(database));
  }

  TempDatabase db_;
  SqliteStore store_;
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
  std::string error;
  std::unique_ptr<StoreSession> writer = store_.OpenSession(error);
  ASSERT_NE(writer, nullptr) << error;
  std::vector<std::string> seen;
  {
    std::unique_ptr<RecordCursor> cursor = session_->OpenScan(0, nullptr);
    ASSERT_NE(cursor, nullptr);
    const auto collect = [&](const StRec& rec) {
      seen.emplace_back(rec.name);
      return true;
    };
    // Between chunks, as a slow client would let happen.
    EXPECT_EQ(cursor->Next(1, collect), RecordCursor::Step::kMore);
    EXPECT_EQ(writer->Insert(0, Record("bb")), StoreResult::kOk);
    EXPECT_EQ(writer->Remove(0, "c"), StoreResult::kOk);
    EXPECT_EQ(cursor->Next(10, collect), RecordCursor::Step::kEnd);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(Names(0), (std::vector<std::string>{"a", "b", "bb"}));

  // A visitor that says stop ends the chunk; a cursor dropped half-way
  // holds nothing: writes still go through and the next scan starts afresh.
  int visits = 0;
  {
    std::unique_ptr<RecordCursor> cursor = session_->OpenScan(0, nullptr);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->Next(10, [&](const StRec&) { return ++visits < 2; }), RecordCursor::Step::kMore);
  }
  EXPECT_EQ(visits, 2);
  EXPECT_EQ(writer->Insert(0, Record("d")), StoreResult::kOk);
  EXPECT_EQ(Names(0), (std::vector<std::string>{"a", "b", "bb", "d"}));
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

  SqliteStore reopened;
  std::string error;
  ASSERT_TRUE(reopened.Open(db_.path(), SyncLevel::kFull, error)) << error;
  std::unique_ptr<StoreSession> session = reopened.OpenSession(error);
  ASSERT_NE(session, nullptr) << error;
  const std::vector<StRec> all = All(5, session.get());
  ASSERT_EQ(all.size(), 1u);
  EXPECT_STREQ(all[0].name, "kept");
  EXPECT_STREQ(all[0].info, "i");
}

TEST(RecordStoreOpen, ReportsAFileThatCannotBeOpened) {
  SqliteStore store;
  std::string error;
  EXPECT_FALSE(store.Open("/nonexistent-folder/x/records.sqlite", SyncLevel::kNormal, error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
