// What each request does to the store and which bytes answer it, through
// the server's own connection and store pool, driven without a socket.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "protocol/record_stream.h"
#include "protocol/request_frame.h"
#include "protocol/wire_format.h"
#include "server/requests/request_handler.h"
#include "server/store/sqlite/sqlite_store.h"
#include "tests/server/store_reading.h"
#include "tests/server/temp_database.h"
#include "tests/support/record_builder.h"
#include "tests/support/serving_harness.h"

namespace {

// Fixture that serves requests through a real SqliteStore in a temporary file, by way of a
// ServingHarness, while keeping a session of its own to read back what was stored without going
// through the server.
class RequestHandlerTest : public ::testing::Test {
 protected:
  // The store must be open before the session and the harness are made from it; the harness starts
  // with a default PasswordCheck, under which any password is accepted.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(store_.Open(db_.path(), SqliteSettings{SyncLevel::kNormal}, error)) << error;
    session_ = store_.OpenSession(error);
    ASSERT_NE(session_, nullptr) << error;
    UsePassword(PasswordCheck());
  }

  // Replaces the harness with one built on the same store, so the records already written stay
  // while the new password check applies to every later request.
  void UsePassword(PasswordCheck check) {
    ConnectionSettings settings;
    settings.password = std::move(check);
    server_ = std::make_unique<ServingHarness>(store_, 2, settings);
    std::string error;
    ASSERT_TRUE(server_->Start(error)) << error;
  }

  // `stopped` tells whether the request asked the server to stop.
  std::string Answer(const std::string& text, std::int32_t database = 0, const std::string& password = "",
                     bool* stopped = nullptr) {
    // Comparing the count before and after tells whether this one request asked to stop, even when
    // an earlier request in the same test already did.
    const int stopsBefore = server_->stopRequests();
    // The frame carries the password, the database number and the request text; the answer is
    // every byte the server wrote back for it.
    std::string answer = server_->Serve(EncodeRequestFrame(password, database, text));
    if (stopped != nullptr) *stopped = server_->stopRequests() > stopsBefore;
    return answer;
  }

  // Reads through the fixture's own session, so it shows what the store holds, not what the server
  // answers.
  std::vector<std::string> Names(std::int32_t database) {
    return NamesOf(ReadScan(*session_, database));
  }

  // A lone zero byte is the whole answer to an accepted insert or remove, and the first byte of a
  // select or DBinfo answer.
  const std::string kOk = std::string(1, '\0');
  const std::string kRefused = std::string(1, static_cast<char>(kStatusRefused));
  const std::string kWrongPassword = "p";

  // Declared before store_, session_ and server_, so it is destroyed after all of them are gone.
  TempDatabase db_;
  // A full checkpoint from a connection of its own: 0 when the whole log
  // went back into the file, 1 when a reader still needs the log.
  int Checkpoint() {
    // Stays -1 when opening, preparing or stepping fails, so a failed check never reads as 0.
    sqlite3* db = nullptr;
    sqlite3_stmt* stmt = nullptr;
    int busy = -1;
    if (sqlite3_open(db_.path().c_str(), &db) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "PRAGMA wal_checkpoint(TRUNCATE)", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      busy = sqlite3_column_int(stmt, 0);
    }
    // Finalizing a null statement and closing a null connection are harmless in SQLite, so cleanup
    // runs whichever step failed.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return busy;
  }

  // Destroyed after server_ and session_, which are declared later and so destroyed first.
  SqliteStore store_;
  std::unique_ptr<StoreSession> session_;
  std::unique_ptr<ServingHarness> server_;
};

// Database 0 ends with only b: a is inserted, its duplicate and the malformed inserts are refused,
// b goes in despite the extra blanks, removing zz fails, the first remove of a succeeds and the
// second finds nothing.
TEST_F(RequestHandlerTest, InsertAndRemoveChangeTheStoreOrAreRefused) {
  struct Step {
    const char* request;
    std::int32_t database;
    bool accepted;
  } steps[] = {
      {"insert name=a group=1 rating=1.2 info=x end", 0, true},
      {"insert name=a group=9", 0, false},  // the name exists: nothing is overwritten
      {"insert name=a", 1, true},           // another database
      {"insert group=1 rating=1.2", 0, false},
      {"insert", 0, false},
      {"insert name= group=3", 0, false},
      {"  insert   name=b  ", 0, true},  // a raw client's blanks are read as the client's readers would
      {"remove name=zz", 0, false},
      {"remove", 0, false},
      {"remove name=a", 0, true},
      {"remove name=a", 0, false},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(Answer(step.request, step.database), step.accepted ? kOk : kRefused) << step.request;
  }
  EXPECT_EQ(Names(0), (std::vector<std::string>{"b"}));
  EXPECT_EQ(Names(1), (std::vector<std::string>{"a"}));
}

// The record a is still group 1 with info "first", and the stream holds that one record, so the
// refused insert left nothing behind.
TEST_F(RequestHandlerTest, ADuplicateKeepsTheFirstRecord) {
  ASSERT_EQ(Answer("insert name=a group=1 info=first"), kOk);
  ASSERT_EQ(Answer("insert name=a group=2 info=second"), kRefused);
  const std::string answer = Answer("select");
  std::string expected = kOk;
  AppendRecord(expected, Record("a", 1, 0, 0, "first"));
  AppendStreamEnd(expected);
  EXPECT_EQ(answer, expected);
}

// Name order is byte order, so B (0x42) comes before the lowercase names; database 4 keeps these
// records apart from the rest.
TEST_F(RequestHandlerTest, SelectStreamsMatchingRecordsInNameOrder) {
  for (const char* line : {"insert name=b group=2 rating=1.2", "insert name=a group=5 rating=3.4 info=",
                           "insert name=ab group=3 rating=1.1 info=t", "insert name=B group=3 rating=0.1"}) {
    ASSERT_EQ(Answer(line, 4), kOk) << line;
  }
  // rating=3.4 is stored as the pair 3, 4; "info=" gives the empty text while a missing info gives
  // nullptr, and the two are encoded differently.
  const StRec a = Record("a", 5, 3, 4, "");
  const StRec ab = Record("ab", 3, 1, 1, "t");
  const StRec b = Record("b", 2, 1, 2, nullptr);
  const StRec B = Record("B", 3, 0, 1, nullptr);
  // For rating=1.2-1.1 the bounds are 1/2 and 1/1: a (3/4), ab (1/1) and b (1/2) are inside, B
  // (0/1) is below; group=3-5 leaves out only b (2).
  struct Case {
    const char* request;
    std::vector<const StRec*> records;
  } cases[] = {
      {"select", {&B, &a, &ab, &b}},
      {"select name=a*", {&a, &ab}},
      {"select group=3-5 end", {&B, &a, &ab}},
      {"select rating=1.2-1.1", {&a, &ab, &b}},
      {"select name=nobody", {}},
  };
  for (const Case& c : cases) {
    std::string expected = kOk;
    for (const StRec* rec : c.records) AppendRecord(expected, *rec);
    AppendStreamEnd(expected);
    EXPECT_EQ(Answer(c.request, 4), expected) << c.request;
  }
  std::string empty = kOk;
  AppendStreamEnd(empty);
  // An empty database still answers with the status byte and a stream end.
  EXPECT_EQ(Answer("select", 5), empty);
}

// A name of exactly kMaxNameLength bytes is accepted; one byte more is refused, never cut down to
// a name that would then count as a duplicate.
TEST_F(RequestHandlerTest, LongNamesAreRefusedRatherThanCut) {
  const std::string a63(kMaxNameLength, 'A');
  const std::string a64(kMaxNameLength + 1, 'A');
  ASSERT_EQ(Answer("insert name=" + a63 + " info=kept"), kOk);
  struct Case {
    std::string request;
    bool accepted;
  } cases[] = {
      {"insert name=" + a64, false},  // not a "duplicate" of the 63-byte name
      {"remove name=" + a63 + "-another-name", false},
      {"remove name=" + a64, false},
      {"insert name=" + a64 + " name=b", false},  // whichever name word counts
      {"select name=" + a64, false},
      {"select name=" + a63 + " end", true},
      {"select name=*" + a63, true},  // a pattern may be longer than any name it matches
      {"insert name=b end name=" + a64, true},  // words after "end" are not read
  };
  for (const Case& c : cases) {
    // Only the status byte is compared, since an accepted select goes on with records.
    EXPECT_EQ(Answer(c.request).substr(0, 1), c.accepted ? kOk : kRefused) << c.request;
  }
  // Byte order puts the name of 'A's (0x41) before b.
  EXPECT_EQ(Names(0), (std::vector<std::string>{a63, "b"}));
  std::string selected = kOk;
  AppendRecord(selected, Record(a63.c_str(), 0, 0, 0, "kept"));
  AppendStreamEnd(selected);
  EXPECT_EQ(Answer("select name=" + a63), selected);
}

// Bytes below 32 other than tab, and 127, are refused in a name or info text; a control byte in
// the group word passes because the group is read as a number.
TEST_F(RequestHandlerTest, ControlBytesInNamesAndInfoTextsAreRefused) {
  struct Case {
    std::string request;
    bool accepted;
  } cases[] = {
      {"insert name=a\nb", false},
      {"insert name=ok info=line\nbreak", false},
      {"insert name=ok info=\x1b[2J", false},
      {"insert name=\x01", false},
      {"insert name=x\x08", false},
      {"insert name=x\x1f", false},
      {"insert name=x\x7f", false},
      {"insert name=ok info=x\ry", false},
      {"insert name=tab\tname info=a\tb", true},  // the tab is an ordinary character
      {"insert name=\xC0\x80\xFF info=\x9b", true},  // bytes above 127 are letters of the code page
      {"insert name=ok group=1\x01", true},  // only names and info texts are stored as text
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Answer(c.request), c.accepted ? kOk : kRefused) << c.request;
  }
  // In byte order: "ok" (o is 0x6F), then "tab\tname" (t is 0x74), then the name starting with
  // 0xC0.
  EXPECT_EQ(Names(0), (std::vector<std::string>{"ok", "tab\tname", "\xC0\x80\xFF"}));
}

// Inserting through the session skips the handler's checks, so this shows that remove accepts a
// name holding a control byte.
TEST_F(RequestHandlerTest, ARecordStoredWithAControlByteCanStillBeRemoved) {
  ASSERT_EQ(session_->Insert(0, Record("old\x1bname", 0, 0, 0, nullptr)), StoreResult::kOk);
  EXPECT_EQ(Answer("remove name=old\x1bname"), kOk);
  EXPECT_TRUE(Names(0).empty());
}

TEST_F(RequestHandlerTest, DBinfoNamesTheDatabaseAndItsCount) {
  ASSERT_EQ(Answer("insert name=a", 7), kOk);
  ASSERT_EQ(Answer("insert name=b", 7), kOk);
  const std::string answer = Answer("DBinfo", 7);
  // The answer is a status byte, a four-byte length and then that many bytes of text, so it is at
  // least 5 bytes long.
  ASSERT_GE(answer.size(), 5u);
  EXPECT_EQ(answer[0], '\0');
  const std::int32_t size = DecodeInt32(reinterpret_cast<const unsigned char*>(answer.data() + 1));
  EXPECT_EQ(static_cast<std::size_t>(size), answer.size() - 5);
  EXPECT_EQ(answer.substr(5), DescribeDatabase(7, 2));
  EXPECT_NE(answer.find(" 7"), std::string::npos);
  EXPECT_NE(answer.find(" 2 "), std::string::npos);
  // Even the smallest int32 database number with the largest int64 count gives a description of at
  // most 259 bytes.
  EXPECT_LE(DescribeDatabase(-2147483647 - 1, 9223372036854775807LL).size(), 259u);
}

TEST_F(RequestHandlerTest, UnknownRequestsAreRefused) {
  for (const char* request : {"", "bogus", "Insert name=a", "reselect", "print", "DBload", "exit", "login",
                              "selectx", "closeserver\tnow"}) {
    // Starting at true makes a request that leaves the flag untouched fail the check.
    bool stopped = true;
    EXPECT_EQ(Answer(request, 0, "", &stopped), kRefused) << request;
    EXPECT_FALSE(stopped) << request;
  }
  EXPECT_EQ(Answer(std::string(256, 'a')), kRefused);
  // The frame ends a request at its zero byte; a line that holds one
  // anyway is refused, not cut.
  EXPECT_EQ(ParseRequest(0, std::string("insert name=a\0x", 15)).kind, ParsedRequest::Kind::kRefused);
  EXPECT_TRUE(Names(0).empty());
}

TEST_F(RequestHandlerTest, CloseserverAnswersAndAsksToStop) {
  bool stopped = false;
  // Both forms, with and without a trailing word and on any database, answer with a zero byte and
  // ask to stop.
  EXPECT_EQ(Answer("closeserver", 0, "", &stopped), kOk);
  EXPECT_TRUE(stopped);
  stopped = false;
  EXPECT_EQ(Answer("closeserver now", 3, "", &stopped), kOk);
  EXPECT_TRUE(stopped);
}

TEST_F(RequestHandlerTest, AWrongPasswordChangesNothing) {
  // Near misses of the password are all refused with the single byte "p", whatever the request,
  // even unknown requests and closeserver, and the store keeps only a.
  UsePassword(PasswordCheck("s3cret"));
  ASSERT_EQ(Answer("insert name=a", 0, "s3cret"), kOk);
  for (const char* password : {"", "s3cre", "s3cret ", "S3cret", "s3cret\n"}) {
    for (const char* request : {"insert name=b", "remove name=a", "select", "DBinfo", "bogus"}) {
      EXPECT_EQ(Answer(request, 0, password), kWrongPassword) << request << " with " << password;
    }
    bool stopped = true;
    EXPECT_EQ(Answer("closeserver", 0, password, &stopped), kWrongPassword);
    EXPECT_FALSE(stopped);
  }
  EXPECT_EQ(Names(0), (std::vector<std::string>{"a"}));
  EXPECT_EQ(Answer("remove name=a", 0, "s3cret"), kOk);
}

TEST_F(RequestHandlerTest, WithoutAPasswordEveryPasswordIsAccepted) {
  // Under the default check even a 511-byte password is accepted.
  EXPECT_EQ(Answer("insert name=a", 0, "anything"), kOk);
  EXPECT_EQ(Answer("insert name=b", 0, std::string(511, 'x')), kOk);
}

// A select started for a connection: its records come in pieces no larger
// than asked (plus one record), together exactly the whole answer, and the
// snapshot is held until the stream is dropped, not a moment longer.
TEST_F(RequestHandlerTest, ASelectStreamComesInBoundedPiecesAndHoldsItsSnapshotUntilDropped) {
  // Groups run 0 to 6 and info lengths 0 to 89, so group=2-4 picks about three records in seven
  // with texts of many sizes.
  for (int i = 0; i < 3000; ++i) {
    ASSERT_EQ(Answer("insert name=r" + std::to_string(10000 + i) + " group=" + std::to_string(i % 7) + " info=" +
                     std::string(i % 90, 'i')),
              kOk);
  }
  const std::string whole = Answer("select group=2-4 end");
  std::string error;
  std::unique_ptr<StoreSession> reader = store_.OpenSession(error);
  ASSERT_NE(reader, nullptr) << error;
  std::string joined;
  std::unique_ptr<SelectStream> records;
  // AnswerRead writes only the status byte to joined and hands the records over as a stream to be
  // filled piece by piece.
  AnswerRead(ParseRequest(0, "select group=2-4 end"), *reader, joined, records);
  ASSERT_NE(records, nullptr);
  EXPECT_EQ(joined, kOk);
  constexpr std::size_t kTarget = 4096;
  // A piece may pass the target by at most one record, so the bound is the target plus the largest
  // record.
  constexpr std::size_t kLargestRecord = 4 + 63 + 12 + 4 + 255;
  // Written after the select began: not in its answer, and the reader
  // keeps the log from being checkpointed away beneath it.
  ASSERT_EQ(Answer("insert name=r00000 group=3"), kOk);
  std::string piece;
  bool ended = false;
  int pieces = 0;
  while (!ended) {
    piece.clear();
    ended = records->Fill(piece, kTarget);
    EXPECT_LE(piece.size(), kTarget + kLargestRecord);
    joined += piece;
    ++pieces;
    // While the second piece is being read the snapshot is still open, so the truncating
    // checkpoint cannot finish.
    if (pieces == 2) {
      EXPECT_NE(Checkpoint(), 0) << "the snapshot should still hold the log";
    }
  }
  // More than ten pieces shows the answer was really split by the 4096-byte target.
  EXPECT_GT(pieces, 10);
  EXPECT_EQ(joined, whole);
  records.reset();
  // Once the stream is dropped nothing holds the log, so the checkpoint finishes.
  EXPECT_EQ(Checkpoint(), 0) << "the snapshot should be gone with the stream";
}

TEST_F(RequestHandlerTest, ADroppedSelectStreamReleasesItsSnapshot) {
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(Answer("insert name=r" + std::to_string(i)), kOk);
  std::string error;
  std::unique_ptr<StoreSession> reader = store_.OpenSession(error);
  ASSERT_NE(reader, nullptr) << error;
  std::string out;
  std::unique_ptr<SelectStream> records;
  AnswerRead(ParseRequest(0, "select"), *reader, out, records);
  ASSERT_NE(records, nullptr);
  // False means the stream has not ended after a 1024-byte piece of the 2000 records.
  ASSERT_FALSE(records->Fill(out, 1024));  // begun, far from its end
  ASSERT_EQ(Answer("insert name=later"), kOk);
  EXPECT_NE(Checkpoint(), 0);
  records.reset();
  EXPECT_EQ(Checkpoint(), 0);
}

}  // namespace
