// Every store engine behind the same seam: keys per database number, name
// (byte) order, refusals that change nothing, snapshots, every byte a name
// can hold, and criteria that leave out only what the matcher refuses.
// The PostgreSQL cases run against the cluster that CTest starts.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <climits>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "requanfunc/criteria.h"
#include "server/store/postgres/postgres_store.h"
#include "server/store/sqlite/sqlite_store.h"
#include "strec/schecking.h"
#include "tests/server/store_engines.h"
#include "tests/server/store_reading.h"
#include "tests/support/pg_cluster.h"
#include "tests/support/record_builder.h"

namespace {

class RecordStoreTest : public StoreEngineTest {
 protected:
  std::vector<StRec> All(std::int32_t database, StoreSession* session = nullptr) {
    bool ok = false;
    std::vector<StRec> out = ReadScan(session != nullptr ? *session : *session_, database, nullptr, &ok);
    EXPECT_TRUE(ok);
    return out;
  }

  std::vector<std::string> Names(std::int32_t database) { return NamesOf(All(database)); }

  // What a select with `criteria` sends: the store's records that the
  // matcher then lets through.
  std::vector<std::string> Selected(std::int32_t database, const std::string& criteria) {
    ScanCriteria pair;
    std::string text = criteria;
    EXPECT_EQ(GetCrit(text.data(), pair.low, pair.high), 0);
    bool ok = false;
    std::vector<std::string> names;
    for (const StRec& rec : ReadScan(*session_, database, &pair, &ok, 7)) {
      if (SChecking(rec, pair.low, pair.high) == 0) names.emplace_back(rec.name);
    }
    EXPECT_TRUE(ok) << criteria;
    return names;
  }
};

RECDB_ON_BOTH_ENGINES(RecordStoreTest);

TEST_P(RecordStoreTest, ScansInByteOrderOfTheName) {
  for (const char* name : {"b", "a", "B", "\xC0x", "\xFF", "ab", "a b", "~"}) {
    ASSERT_EQ(session_->Insert(0, Record(name)), StoreResult::kOk) << name;
  }
  EXPECT_EQ(Names(0), (std::vector<std::string>{"B", "a", "a b", "ab", "b", "~", "\xC0x", "\xFF"}));
}

TEST_P(RecordStoreTest, KeepsEveryFieldAndTellsNoInfoFromEmptyInfo) {
  const std::string longName(kMaxNameLength, 'n');
  ASSERT_EQ(session_->Insert(3, Record(longName.c_str(), -7, 5, -3, nullptr)), StoreResult::kOk);
  ASSERT_EQ(session_->Insert(3, Record("empty", INT_MAX, 0, 0, "")), StoreResult::kOk);
  ASSERT_EQ(session_->Insert(3, Record("text", INT_MIN, INT_MIN, INT_MAX, "<b>x=y</b>\t\xE9")), StoreResult::kOk);
  const std::vector<StRec> all = All(3);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_STREQ(all[0].name, "empty");
  EXPECT_EQ(all[0].group, INT_MAX);
  ASSERT_NE(all[0].info, nullptr);
  EXPECT_STREQ(all[0].info, "");
  EXPECT_EQ(std::string(all[1].name), longName);
  EXPECT_EQ(all[1].group, -7);
  EXPECT_EQ(all[1].ratingNum, 5);
  EXPECT_EQ(all[1].ratingDen, -3);
  EXPECT_EQ(all[1].info, nullptr);
  EXPECT_EQ(all[2].group, INT_MIN);
  EXPECT_EQ(all[2].ratingNum, INT_MIN);
  EXPECT_EQ(all[2].ratingDen, INT_MAX);
  EXPECT_STREQ(all[2].info, "<b>x=y</b>\t\xE9");
}

// Each engine hands rows over in its own binary form: every byte an info
// text can hold comes back as it went in, beside rows without one.
TEST_P(RecordStoreTest, InfoTextsKeepEveryByte) {
  std::string every;
  for (int byte = 1; byte < 256; ++byte) every += static_cast<char>(byte);
  ASSERT_EQ(session_->Insert(5, Record("a", 1, 2, 3, nullptr)), StoreResult::kOk);
  ASSERT_EQ(session_->Insert(5, Record("b", 4, 5, 6, every.c_str())), StoreResult::kOk);
  ASSERT_EQ(session_->Insert(5, Record("c", 7, 8, 9, nullptr)), StoreResult::kOk);
  ASSERT_EQ(session_->Insert(5, Record("d", 0, 0, 1, every.substr(250).c_str())), StoreResult::kOk);
  const std::vector<StRec> all = All(5);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].info, nullptr);
  ASSERT_NE(all[1].info, nullptr);
  EXPECT_EQ(std::string(all[1].info), every);
  EXPECT_EQ(all[1].ratingDen, 6);
  EXPECT_EQ(all[2].info, nullptr);
  EXPECT_EQ(all[2].group, 7);
  EXPECT_STREQ(all[3].info, every.substr(250).c_str());
}

// One batch, one transaction: each write gets its own result, in order,
// and only the refused ones leave nothing.
TEST_P(RecordStoreTest, ABatchRefusesDuplicatesAndMissingNamesAloneAndKeepsTheRest) {
  ASSERT_EQ(session_->Insert(0, Record("kept", 1, 1, 1, "before")), StoreResult::kOk);
  struct Write {
    WriteOp::Kind kind;
    std::int32_t database;
    const char* name;
    const char* info;
    StoreResult expected;
  } writes[] = {
      {WriteOp::Kind::kInsert, 0, "a", "first", StoreResult::kOk},
      {WriteOp::Kind::kInsert, 0, "a", "second", StoreResult::kDuplicate},  // within the batch
      {WriteOp::Kind::kInsert, 0, "kept", "again", StoreResult::kDuplicate},  // from before it
      {WriteOp::Kind::kRemove, 0, "missing", nullptr, StoreResult::kMissing},
      {WriteOp::Kind::kInsert, 1, "a", "other database", StoreResult::kOk},
      {WriteOp::Kind::kInsert, 0, "b", nullptr, StoreResult::kOk},
      {WriteOp::Kind::kRemove, 0, "b", nullptr, StoreResult::kOk},  // what the batch itself wrote
      {WriteOp::Kind::kRemove, 0, "b", nullptr, StoreResult::kMissing},
  };
  std::vector<WriteOp> ops;
  std::vector<StoreResult> expected;
  for (const Write& write : writes) {
    WriteOp op;
    op.kind = write.kind;
    op.database = write.database;
    op.record = Record(write.name, 0, 0, 1, write.info);
    ops.push_back(std::move(op));
    expected.push_back(write.expected);
  }
  std::vector<StoreResult> results;
  session_->ApplyWrites(ops, results);
  EXPECT_EQ(results, expected);
  const std::vector<StRec> zero = All(0);
  ASSERT_EQ(NamesOf(zero), (std::vector<std::string>{"a", "kept"}));
  EXPECT_STREQ(zero[0].info, "first");
  EXPECT_STREQ(zero[1].info, "before");
  EXPECT_EQ(Names(1), (std::vector<std::string>{"a"}));
}

TEST_P(RecordStoreTest, ADuplicateNameIsRefusedAndChangesNothing) {
  ASSERT_EQ(session_->Insert(1, Record("x", 1, 1, 1, "first")), StoreResult::kOk);
  EXPECT_EQ(session_->Insert(1, Record("x", 2, 2, 2, "second")), StoreResult::kDuplicate);
  const std::vector<StRec> all = All(1);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].group, 1);
  EXPECT_STREQ(all[0].info, "first");
}

TEST_P(RecordStoreTest, DatabaseNumbersAreKeptApart) {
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

TEST_P(RecordStoreTest, AScanSeesOneSnapshotAndCanStop) {
  for (const char* name : {"a", "b", "c"}) ASSERT_EQ(session_->Insert(0, Record(name)), StoreResult::kOk);
  std::string error;
  std::unique_ptr<StoreSession> writer = store_->OpenSession(error);
  ASSERT_NE(writer, nullptr) << error;
  std::vector<std::string> seen;
  {
    std::unique_ptr<RecordCursor> cursor = session_->OpenScan(0, nullptr);
    ASSERT_NE(cursor, nullptr);
    const auto collect = [&](const StRecView& rec) {
      seen.emplace_back(rec.name, rec.nameLength);
      return true;
    };
    // Between chunks, as a slow client would let happen.
    EXPECT_EQ(cursor->Next(1, collect), RecordCursor::Step::kMore);
    EXPECT_EQ(writer->Insert(0, Record("bb")), StoreResult::kOk);
    EXPECT_EQ(writer->Remove(0, "c"), StoreResult::kOk);
    RecordCursor::Step step;
    while ((step = cursor->Next(10, collect)) == RecordCursor::Step::kMore) {
    }
    EXPECT_EQ(step, RecordCursor::Step::kEnd);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(Names(0), (std::vector<std::string>{"a", "b", "bb"}));

  // A visitor that says stop ends the chunk; a cursor dropped half-way
  // holds nothing: writes still go through and the next scan starts afresh.
  int visits = 0;
  {
    std::unique_ptr<RecordCursor> cursor = session_->OpenScan(0, nullptr);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->Next(10, [&](const StRecView&) { return ++visits < 2; }), RecordCursor::Step::kMore);
  }
  EXPECT_EQ(visits, 2);
  EXPECT_EQ(writer->Insert(0, Record("d")), StoreResult::kOk);
  EXPECT_EQ(Names(0), (std::vector<std::string>{"a", "b", "bb", "d"}));
}

// Every byte a request word can carry (all but the zero and the blank),
// and the characters that engines give a meaning in patterns.
TEST_P(RecordStoreTest, NamesKeepEveryByteAndNoEngineWildcardLeaks) {
  std::vector<std::string> names;
  for (int byte = 1; byte < 256; ++byte) {
    if (byte != ' ') names.push_back(std::string("n") + static_cast<char>(byte) + "n");
  }
  for (const char* special : {"%", "_", "\\", "*", "?", "[", "a%", "a_", "a\\", "a[b]", "a?"}) names.push_back(special);
  for (const std::string& name : names) ASSERT_EQ(session_->Insert(4, Record(name.c_str())), StoreResult::kOk) << name;
  ASSERT_EQ(Names(4).size(), names.size());

  for (const std::string& name : names) {
    const std::vector<std::string> one = {name};
    if (name.find('*') == std::string::npos) {
      EXPECT_EQ(Selected(4, "name=" + name), one) << name;
    }
  }
  // Each byte as the text before a "*", as a middle piece and as the end.
  for (int byte = 1; byte < 256; ++byte) {
    if (byte == ' ' || byte == '*') continue;
    const std::string b(1, static_cast<char>(byte));
    const std::vector<std::string> one = {"n" + b + "n"};
    EXPECT_EQ(Selected(4, "name=n" + b + "*"), one) << byte;
    EXPECT_EQ(Selected(4, "name=*" + b + "n"), one) << byte;
    EXPECT_EQ(Selected(4, "name=n*" + b + "*n"), one) << byte;
  }
  EXPECT_EQ(Selected(4, "name=a%*"), (std::vector<std::string>{"a%"}));
  EXPECT_EQ(Selected(4, "name=a_*"), (std::vector<std::string>{"a_"}));
  EXPECT_EQ(Selected(4, "name=a\\*"), (std::vector<std::string>{"a\\"}));
  EXPECT_EQ(Selected(4, "name=a[*"), (std::vector<std::string>{"a[b]"}));
  EXPECT_EQ(Selected(4, "name=*?"), (std::vector<std::string>{"?", "a?"}));

  for (const std::string& name : names) EXPECT_EQ(session_->Remove(4, name.c_str()), StoreResult::kOk) << name;
  EXPECT_TRUE(Names(4).empty());
}

// A negative second component counts with its sign (1.-2 is -0.5), in the
// engine's SQL as in the matcher; the expected names are the true
// quotients worked out by hand.
TEST_P(RecordStoreTest, RatingCriteriaCompareTrueQuotients) {
  const StRec records[] = {
      Record("neg_half", 0, 1, -2),       Record("pos_half", 0, -1, -2), Record("three_quarters", 0, 3, 4),
      Record("minus_two", 0, 2, -1),      Record("none", 0, 5, 0),       Record("tiny_neg", 0, 1, INT_MIN),
      Record("huge", 0, INT_MIN, -1),  // 2^31, past every int
  };
  for (const StRec& rec : records) ASSERT_EQ(session_->Insert(8, rec), StoreResult::kOk) << rec.name;
  const struct {
    const char* criteria;
    std::vector<std::string> names;
  } cases[] = {
      {"rating=*-0.1", {"minus_two", "neg_half", "none", "tiny_neg"}},
      {"rating=0.1-*", {"huge", "pos_half", "three_quarters"}},
      {"rating=1.4-1.1", {"pos_half", "three_quarters"}},
      {"rating=*-2147483647.1", {"minus_two", "neg_half", "none", "pos_half", "three_quarters", "tiny_neg"}},
      {"rating=2147483647.1-*", {"huge"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Selected(8, c.criteria), c.names) << c.criteria;
}

// Random criteria over records with edge values: what the engine leaves
// out of its scan, the matcher must refuse too.
TEST_P(RecordStoreTest, CriteriaLeaveOutOnlyWhatTheMatcherRefuses) {
  std::mt19937 random(12);
  const std::vector<std::string> pieces = {"a", "b", "ab", "\xC0", "\xFF", "%", "_", "\\", "?", "["};
  const std::vector<int> numbers = {INT_MIN, -3, -1, 0, 1, 2, 3, 7, INT_MAX};
  const auto pick = [&](const auto& from) { return from[random() % from.size()]; };
  const auto randomName = [&] {
    std::string name;
    for (int n = 1 + static_cast<int>(random() % 4); n > 0; --n) name += pick(pieces);
    return name;
  };

  std::vector<StRec> records;
  std::set<std::string> used;
  while (records.size() < 300) {
    const std::string name = randomName();
    if (!used.insert(name).second) continue;
    records.push_back(Record(name.c_str(), pick(numbers), pick(numbers), pick(numbers)));
    ASSERT_EQ(session_->Insert(6, records.back()), StoreResult::kOk);
  }

  const std::vector<std::string> ratings = {"*", "1.2", "-1.2", "0.0", "3.0", "-3.-1"};
  for (int round = 0; round < 300; ++round) {
    std::string criteria;
    if (random() % 4 != 0) {
      std::string pattern = randomName();
      const int stars = static_cast<int>(random() % 3);
      for (int s = 0; s < stars; ++s) pattern.insert(random() % (pattern.size() + 1), "*");
      criteria += "name=" + pattern + " ";
    }
    if (random() % 2 == 0) criteria += "group=" + std::to_string(pick(numbers)) + "-" + std::to_string(pick(numbers)) + " ";
    if (random() % 3 == 0) criteria += "group=" + std::string(random() % 2 ? "*" : "-4") + " ";
    if (random() % 2 == 0) {
      const auto side = [&] {
        return random() % 5 == 0 ? std::string("*") : std::to_string(pick(numbers)) + "." + std::to_string(pick(numbers));
      };
      criteria += "rating=" + (random() % 4 == 0 ? pick(ratings) : side() + "-" + side()) + " ";
    }
    criteria += "end";

    ScanCriteria pair;
    std::string text = criteria;
    ASSERT_EQ(GetCrit(text.data(), pair.low, pair.high), 0);
    std::vector<std::string> expected;
    std::vector<StRec> sorted = records;
    std::sort(sorted.begin(), sorted.end(), [](const StRec& a, const StRec& b) { return SRcmpNameRef(a, b) < 0; });
    for (const StRec& rec : sorted) {
      if (SChecking(rec, pair.low, pair.high) == 0) expected.emplace_back(rec.name);
    }
    ASSERT_EQ(Selected(6, criteria), expected) << criteria;
  }
}

TEST(SqliteStore, UsesWriteAheadLogAndKeepsDataAfterReopening) {
  TempDatabase db;
  std::string error;
  {
    SqliteStore store;
    ASSERT_TRUE(store.Open(db.path(), SqliteSettings{SyncLevel::kNormal}, error)) << error;
    std::unique_ptr<StoreSession> session = store.OpenSession(error);
    ASSERT_NE(session, nullptr) << error;
    ASSERT_EQ(session->Insert(5, Record("kept", 4, 3, 2, "i")), StoreResult::kOk);
  }

  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(db.path().c_str(), &raw), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(raw, "PRAGMA journal_mode", -1, &stmt, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "wal");
  sqlite3_finalize(stmt);
  sqlite3_close(raw);

  SqliteStore reopened;
  ASSERT_TRUE(reopened.Open(db.path(), SqliteSettings{SyncLevel::kFull}, error)) << error;
  std::unique_ptr<StoreSession> session = reopened.OpenSession(error);
  ASSERT_NE(session, nullptr) << error;
  const std::vector<StRec> all = ReadScan(*session, 5);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_STREQ(all[0].name, "kept");
  EXPECT_STREQ(all[0].info, "i");
}

TEST(SqliteStore, ReportsAFileThatCannotBeOpened) {
  SqliteStore store;
  std::string error;
  EXPECT_FALSE(store.Open("/nonexistent-folder/x/records.sqlite", SqliteSettings{SyncLevel::kNormal}, error));
  EXPECT_FALSE(error.empty());
}

}  // namespace

namespace {

// One SQL command on a database of the cluster; its first value, if any.
std::string PgValue(const std::string& connection, const std::string& sql) {
  PgConnection conn(PQconnectdb(connection.c_str()));
  PgResult result(PQexec(conn.get(), sql.c_str()));
  const ExecStatusType status = PQresultStatus(result.get());
  EXPECT_TRUE(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) << sql << ": " << PQerrorMessage(conn.get());
  return status == PGRES_TUPLES_OK && PQntuples(result.get()) > 0 ? PQgetvalue(result.get(), 0, 0) : "";
}

// A select in name order reads the key alone when it carries the columns:
// in a new table the key does, and a table of an earlier version (a key of
// the name only) gets an index that does, its records untouched.
TEST(PostgresStore, ASelectInNameOrderCanReadTheKeyAlone) {
  RECDB_NEED_PG_CLUSTER();
  const char* const kPlan =
      "SELECT count(*) FROM pg_index WHERE indrelid = 'records'::regclass AND indnatts = 6 AND indnkeyatts = 2";
  std::string error;
  for (const bool earlier : {false, true}) {
    const std::string connection = FreshPgDatabase(error);
    ASSERT_FALSE(connection.empty()) << error;
    if (earlier) {
      PgValue(connection,
              "CREATE TABLE records (db integer NOT NULL, name bytea NOT NULL, grp integer NOT NULL,"
              " rating_num integer NOT NULL, rating_den integer NOT NULL, info bytea, PRIMARY KEY (db, name));"
              "INSERT INTO records VALUES (0, 'old', 1, 2, 3, NULL)");
      EXPECT_EQ(PgValue(connection, kPlan), "0");
    }
    PostgresStore store;
    ASSERT_TRUE(store.Open(connection, error)) << error;
    EXPECT_EQ(PgValue(connection, kPlan), "1") << (earlier ? "an earlier table" : "a new table");
    std::unique_ptr<StoreSession> session = store.OpenSession(error);
    ASSERT_NE(session, nullptr) << error;
    ASSERT_EQ(session->Insert(0, Record("new", 4, 5, 6, "i")), StoreResult::kOk);
    EXPECT_EQ(NamesOf(ReadScan(*session, 0)), earlier ? (std::vector<std::string>{"new", "old"})
                                                       : (std::vector<std::string>{"new"}));
    PgValue(connection, "VACUUM ANALYZE records");
    // A handful of rows is read faster by a sequential scan; a million are not.
    const std::string plan = PgValue(connection,
                                     "SET enable_seqscan = off;"
                                     " EXPLAIN SELECT name, grp, rating_num, rating_den, info FROM records"
                                     " WHERE db = 0 ORDER BY name");
    EXPECT_NE(plan.find("Index Only Scan"), std::string::npos) << plan;
  }
}

// A write the engine refuses fails its whole batch, sent together with
// it: nothing of the batch stays, and the session's next write goes
// through.
TEST(PostgresStore, ABatchTheEngineRefusesLeavesNothingAndTheSessionWritesOn) {
  RECDB_NEED_PG_CLUSTER();
  std::string error;
  const std::string connection = FreshPgDatabase(error);
  ASSERT_FALSE(connection.empty()) << error;
  PostgresStore store;
  ASSERT_TRUE(store.Open(connection, error)) << error;
  PgValue(connection, "ALTER TABLE records ADD CONSTRAINT no_bad CHECK (name <> 'bad'::bytea)");
  std::unique_ptr<StoreSession> session = store.OpenSession(error);
  ASSERT_NE(session, nullptr) << error;
  std::vector<WriteOp> ops(3);
  const char* names[] = {"x", "bad", "y"};
  for (std::size_t i = 0; i < ops.size(); ++i) ops[i].record = Record(names[i], 1, 1, 1, nullptr);
  std::vector<StoreResult> results;
  testing::internal::CaptureStderr();
  session->ApplyWrites(ops, results);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(results, std::vector<StoreResult>(3, StoreResult::kFailed));
  EXPECT_NE(log.find("no_bad"), std::string::npos) << log;
  EXPECT_EQ(session->Insert(0, Record("z", 1, 1, 1, nullptr)), StoreResult::kOk);
  EXPECT_EQ(NamesOf(ReadScan(*session, 0)), std::vector<std::string>{"z"});
}

}  // namespace
