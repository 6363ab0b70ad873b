// The connection's cases as one table: a scripted socket for the client, a
// manual clock, the test's thread as the event loop, and the real store
// pool over an SQLite file.
//
// Each case is a short script of what the client and time do, with the
// bytes and the state the connection must show at each point.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "protocol/request_frame.h"
#include "protocol/wire_format.h"
#include "server/store/sqlite/sqlite_store.h"
#include "tests/server/temp_database.h"
#include "tests/support/serving_harness.h"

namespace {

using std::chrono::milliseconds;

// The cases pin these values. A frame still partial at 2000 ms closes, even though more bytes came
// at 1999. A reader taking nothing for 3000 ms closes, but 2999 stays open. Trailing bytes close
// the connection 500 ms after the answer. A wrong password is answered after 250 ms.
constexpr milliseconds kFrameTimeout{2000};
constexpr milliseconds kStallTimeout{3000};
constexpr milliseconds kLinger{500};
constexpr milliseconds kRefusalDelay{250};
// Each record carries a 100-character info, which makes the whole select answer exceed 3 × 128 KiB
// (checked below).
constexpr int kSeededRecords = 4000;  // a select of them fills several buffers

// These one-byte answers are what the cases expect for success and for refusal.
const std::string kOk(1, '\0');
const std::string kRefused(1, '\1');

// The default empty password matches the PasswordCheck("") that CaseRun installs; "guess"
// therefore fails.
std::string Frame(const std::string& request, const std::string& password = "") {
  return EncodeRequestFrame(password, 0, request);
}

// The steps a script may take. An act only uses the Step fields its comment names.
enum class Act {
  kSend,         // the client sends `bytes` (`who` is its connection)
  kEndInput,     // the client ends its side
  kBreak,        // the client's socket breaks
  kRoom,         // the client's socket takes `amount` bytes before it is full
  kTake,         // the client reads `amount` bytes, freeing room
  kAdvance,      // `amount` ms pass; the connections' deadlines are checked
  kSettle,       // the storage work under way finishes
  kAwaitClosed,  // the storage work of `who` finishes and its answer goes out
  kHold,         // the only storage thread is kept busy
  // Frees the storage thread that kHold kept busy.
  kRelease,
  kLockStore,    // another program takes the store's write lock
  // Rolls back the other program's transaction, ending its write lock.
  kUnlockStore,
  kDrop,         // the server drops the connection (its stop, say)
  kExpectAnswer,     // what the client got so far is exactly `bytes`
  kExpectAnswerSize, // ... is `amount` bytes long
  kExpectWholeSelect,  // ... is the whole answer to "select"
  kExpectOpen,
  kExpectClosed,
  kExpectWaiting,    // still waiting for its frame (the cap may drop it)
  kExpectRefusals,   // the host was told of `amount` wrong passwords
};

// A step's unused fields keep their defaults; `who` indexes the clients, and new ones are made on
// demand.
struct Step {
  Act act;
  std::string bytes;
  long amount = 0;
  int who = 0;
};

// Shorthands for steps that carry a count or bytes; `who` defaults to the first client.
Step Do(Act act, long amount = 0, int who = 0) { return {act, "", amount, who}; }
Step Bytes(Act act, std::string bytes, int who = 0) { return {act, std::move(bytes), 0, who}; }

// `workers` is the number of storage threads the harness gets; a value of 1 lets kHold block all
// storage work.
struct Case {
  const char* name;
  int workers;
  std::vector<Step> steps;
};

// Names the case in test listings; the default printer would dump the
// struct's bytes, padding and all.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Shared frames: kInsert's slices at 3, 12 and 10 build frames sent in pieces, and kSelect's
// answer spans many buffers.
const std::string kSelect = Frame("select");
const std::string kInsert = Frame("insert name=new group=1");

// Traces: a second "insert name=new" from client 1 is refused because the name now exists. Pieces
// at 0 ms and 1500 ms stay open, since the frame timeout counts from the first byte and not the
// last. The slow reader takes bytes every 2900 ms, each under the 3000 ms stall, and so gets
// everything. A held store stays open after 10000 ms, so storage time is not stall time.
const Case kCases[] = {
    {"an_insert_is_answered_after_its_commit", 2,
     {Bytes(Act::kSend, kInsert), Do(Act::kSettle), Bytes(Act::kExpectAnswer, kOk), Do(Act::kExpectClosed),
      Bytes(Act::kSend, Frame("insert name=new"), 1), Do(Act::kSettle), Bytes(Act::kExpectAnswer, kRefused, 1)}},
    {"a_frame_in_pieces_is_served_once_whole", 2,
     {Bytes(Act::kSend, kInsert.substr(0, 3)), Do(Act::kSettle), Do(Act::kExpectWaiting),
      Bytes(Act::kSend, kInsert.substr(3, 9)), Do(Act::kAdvance, 1500), Do(Act::kExpectOpen),
      Bytes(Act::kSend, kInsert.substr(12)), Do(Act::kSettle), Bytes(Act::kExpectAnswer, kOk)}},
    {"a_frame_not_whole_in_time_is_dropped_unanswered", 2,
     {Bytes(Act::kSend, kInsert.substr(0, 10)), Do(Act::kAdvance, 1999), Do(Act::kExpectOpen),
      Bytes(Act::kSend, kInsert.substr(10, 5)), Do(Act::kAdvance, 1), Do(Act::kExpectClosed),
      Bytes(Act::kExpectAnswer, "")}},
    {"a_client_that_ends_mid_frame_is_dropped_unanswered", 2,
     {Bytes(Act::kSend, kInsert.substr(0, 10)), Do(Act::kEndInput), Do(Act::kExpectClosed),
      Bytes(Act::kExpectAnswer, "")}},
    {"a_malformed_frame_is_refused_at_once", 2,
     {Bytes(Act::kSend, std::string("\xff\xff\xff\xff", 4)), Bytes(Act::kExpectAnswer, kRefused),
      Do(Act::kExpectClosed)}},
    {"an_unknown_request_is_refused_without_the_store", 1,
     {Do(Act::kHold), Bytes(Act::kSend, Frame("bogus")), Bytes(Act::kExpectAnswer, kRefused), Do(Act::kExpectClosed),
      Do(Act::kRelease)}},
    {"a_wrong_password_is_refused_after_the_delay", 2,
     {Bytes(Act::kSend, Frame("insert name=x", "guess")), Do(Act::kExpectRefusals, 1), Do(Act::kAdvance, 249),
      Bytes(Act::kExpectAnswer, ""), Do(Act::kAdvance, 1), Bytes(Act::kExpectAnswer, "p"), Do(Act::kExpectClosed)}},
    {"a_reader_that_takes_nothing_for_the_stall_time_is_dropped", 2,
     {Do(Act::kRoom, 1000), Bytes(Act::kSend, kSelect), Do(Act::kSettle), Do(Act::kExpectAnswerSize, 1000),
      Do(Act::kAdvance, 2999), Do(Act::kExpectOpen), Do(Act::kAdvance, 1), Do(Act::kExpectClosed),
      Do(Act::kSettle), Do(Act::kExpectAnswerSize, 1000)}},
    {"a_slow_reader_that_keeps_taking_gets_the_whole_answer", 2,
     {Do(Act::kRoom, 50000), Bytes(Act::kSend, kSelect), Do(Act::kSettle), Do(Act::kAdvance, 2900),
      Do(Act::kTake, 50000), Do(Act::kSettle), Do(Act::kAdvance, 2900), Do(Act::kTake, 100000), Do(Act::kSettle),
      Do(Act::kAdvance, 2900), Do(Act::kTake, 200000), Do(Act::kSettle), Do(Act::kTake, 1000000), Do(Act::kSettle),
      Do(Act::kExpectWholeSelect), Do(Act::kExpectClosed)}},
    {"a_slow_store_is_no_stalled_reader", 1,
     {Do(Act::kHold), Bytes(Act::kSend, kSelect), Do(Act::kAdvance, 10000), Do(Act::kExpectOpen), Do(Act::kRelease),
      Do(Act::kSettle), Do(Act::kExpectWholeSelect)}},
    {"a_close_while_a_job_runs_sends_nothing_and_frees_the_session", 1,
     {Do(Act::kHold), Bytes(Act::kSend, kSelect), Do(Act::kDrop), Do(Act::kExpectClosed), Do(Act::kRelease),
      Do(Act::kSettle), Bytes(Act::kExpectAnswer, ""), Bytes(Act::kSend, kInsert, 1), Do(Act::kSettle, 0, 1),
      Bytes(Act::kExpectAnswer, kOk, 1)}},
    {"a_close_while_the_next_piece_is_made_releases_the_records", 1,
     {Do(Act::kRoom, 1000), Bytes(Act::kSend, kSelect), Do(Act::kSettle), Do(Act::kHold), Do(Act::kTake, 200000),
      Do(Act::kDrop), Do(Act::kRelease), Do(Act::kSettle), Bytes(Act::kSend, kInsert, 1), Do(Act::kSettle, 0, 1),
      Bytes(Act::kExpectAnswer, kOk, 1)}},
    {"a_broken_socket_ends_the_answer", 2,
     {Do(Act::kRoom, 1000), Bytes(Act::kSend, kSelect), Do(Act::kSettle), Do(Act::kBreak), Do(Act::kTake, 1000),
      Do(Act::kExpectClosed), Do(Act::kSettle)}},
    // Bytes that came with the frame were read with it; these come later.
    {"bytes_after_the_frame_are_drained_before_the_close", 2,
     {Bytes(Act::kSend, kInsert), Bytes(Act::kSend, "trailing"), Do(Act::kSettle), Bytes(Act::kExpectAnswer, kOk),
      Do(Act::kExpectOpen), Bytes(Act::kSend, "more"), Do(Act::kAdvance, 499), Do(Act::kExpectOpen),
      Do(Act::kAdvance, 1), Do(Act::kExpectClosed)}},
    {"a_client_that_ends_its_side_after_trailing_bytes_is_closed_at_once", 2,
     {Bytes(Act::kSend, kInsert), Bytes(Act::kSend, "trailing"), Do(Act::kSettle), Do(Act::kExpectOpen),
      Do(Act::kEndInput), Do(Act::kExpectClosed)}},
    {"reads_pass_a_write_that_waits_for_a_busy_store", 2,
     {Do(Act::kLockStore), Bytes(Act::kSend, kInsert), Bytes(Act::kSend, Frame("DBinfo"), 1),
      Do(Act::kAwaitClosed, 0, 1), Do(Act::kExpectOpen), Bytes(Act::kExpectAnswer, ""), Do(Act::kUnlockStore),
      Do(Act::kSettle), Bytes(Act::kExpectAnswer, kOk)}},
};

// The suite seeds one database once; each case then works on its own copy, so writes never leak
// between cases.
class ConnectionTable : public ::testing::TestWithParam<Case> {
 protected:
  // All records go in with one ApplyWrites. Names run from r100000 to r103999, all distinct and
  // all seven characters long, so every result must be kOk.
  static void SetUpTestSuite() {
    seeded_ = new TempDatabase;
    SqliteStore store;
    std::string error;
    ASSERT_TRUE(store.Open(seeded_->path(), SqliteSettings{SyncLevel::kNormal}, error)) << error;
    std::unique_ptr<StoreSession> session = store.OpenSession(error);
    std::vector<WriteOp> ops(kSeededRecords);
    for (int i = 0; i < kSeededRecords; ++i) {
      const std::string name = "r" + std::to_string(100000 + i);
      std::snprintf(ops[i].record.name, sizeof ops[i].record.name, "%s", name.c_str());
      ops[i].record.SetInfo(std::string(100, 'i').c_str());
    }
    std::vector<StoreResult> results;
    session->ApplyWrites(ops, results);
    ASSERT_EQ(results, std::vector<StoreResult>(kSeededRecords, StoreResult::kOk));
  }
  // Frees the TempDatabase made in SetUpTestSuite.
  static void TearDownTestSuite() { delete seeded_; }

  static TempDatabase* seeded_;
};

TempDatabase* ConnectionTable::seeded_ = nullptr;

// Runs one case's steps; `who` picks the client.
class CaseRun {
 public:
  // Opens the store on the case's copy and starts the harness with the case's timing and worker
  // count. It then takes the full select answer before any step changes the records.
  CaseRun(const std::string& path, int workers) {
    SqliteSettings store;
    // Without this long wait, an insert blocked by kLockStore could fail before the script's
    // kUnlockStore.
    store.busyWaitMs = 20000;  // the case decides when another program lets go
    EXPECT_TRUE(store_.Open(path, store, error_)) << error_;
    ConnectionSettings settings;
    settings.frameTimeout = kFrameTimeout;
    settings.stallTimeout = kStallTimeout;
    settings.lingerTime = kLinger;
    settings.refusalDelay = kRefusalDelay;
    // An empty password is the accepted one, so frames built with Frame's default pass.
    settings.password = PasswordCheck("");
    server_ = std::make_unique<ServingHarness>(store_, workers, settings);
    EXPECT_TRUE(server_->Start(error_)) << error_;
    // The reference for kExpectWholeSelect, served directly and not through a connection.
    whole_ = Answer(kSelect);
  }
  // kUnlockStore only rolls back, so the second handle opened by kLockStore is closed here.
  ~CaseRun() {
    if (other_ != nullptr) sqlite3_close(other_);
  }

  // Performs one step. `where` labels failures with the step's position in the script.
  void Run(const Step& step) {
    const std::string where = "step " + std::to_string(index_++);
    Client& client = ClientOf(step.who);
    switch (step.act) {
      case Act::kSend:
        client.socket->Send(step.bytes);
        // The connection opens on the client's first send, after the bytes are queued, so it finds
        // them at once.
        if (client.connection == nullptr) client.connection = server_->Open(client.socket);
        break;
      case Act::kEndInput:
        client.socket->peerEnded = true;
        client.socket->Send("");
        break;
      case Act::kBreak:
        client.socket->broken = true;
        break;
      case Act::kRoom:
        client.socket->room = static_cast<std::size_t>(step.amount);
        break;
      case Act::kTake:
        client.socket->Take(static_cast<std::size_t>(step.amount));
        break;
      case Act::kAdvance:
        // Deadlines are only checked here: time moves, then every open connection gets a Tick.
        server_->manualClock().Advance(milliseconds(step.amount));
        for (Client& each : clients_) {
          if (each.connection != nullptr) each.connection->Tick();
        }
        break;
      case Act::kSettle:
        EXPECT_TRUE(server_->Settle()) << where << ": the storage work did not finish";
        break;
      case Act::kAwaitClosed:
        EXPECT_TRUE(server_->AwaitClosed(*client.connection)) << where << ": no answer in time";
        break;
      case Act::kHold:
        server_->Hold();
        break;
      case Act::kRelease:
        server_->Release();
        break;
      case Act::kLockStore:
        // A separate SQLite handle takes the write lock with BEGIN IMMEDIATE. The store's writes
        // must then wait while reads go on.
        ASSERT_EQ(sqlite3_open(store_.path().c_str(), &other_), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        break;
      case Act::kUnlockStore:
        ASSERT_EQ(sqlite3_exec(other_, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
        break;
      case Act::kDrop:
        client.connection->Drop();
        break;
      case Act::kExpectAnswer:
        EXPECT_EQ(client.socket->written, step.bytes) << where;
        break;
      case Act::kExpectAnswerSize:
        EXPECT_EQ(client.socket->written.size(), static_cast<std::size_t>(step.amount)) << where;
        break;
      case Act::kExpectWholeSelect:
        // Guards the case itself: the select must fill more than three 128 KiB buffers to exercise
        // piecewise sending.
        EXPECT_GT(whole_.size(), 3 * 128 * 1024u);
        // Comparing with == keeps hundreds of kilobytes out of the failure message, which reports
        // the sizes instead.
        EXPECT_TRUE(client.socket->written == whole_) << where << ": " << client.socket->written.size() << " of "
                                                      << whole_.size() << " bytes, or other bytes";
        break;
      case Act::kExpectOpen:
        // Open means both the harness and the socket agree; one without the other fails.
        EXPECT_FALSE(server_->IsClosed(*client.connection)) << where;
        EXPECT_FALSE(client.socket->closed) << where;
        break;
      case Act::kExpectClosed:
        EXPECT_TRUE(server_->IsClosed(*client.connection)) << where;
        EXPECT_TRUE(client.socket->closed) << where;
        break;
      case Act::kExpectWaiting:
        EXPECT_TRUE(server_->IsWaiting(*client.connection)) << where;
        break;
      case Act::kExpectRefusals:
        EXPECT_EQ(server_->refusals(), step.amount) << where;
        break;
    }
  }

 private:
  struct Client {
    std::shared_ptr<ScriptedSocket> socket = std::make_shared<ScriptedSocket>();
    std::shared_ptr<Connection> connection;
  };

  // Grows the list as needed, so any `who` in a script names a client.
  Client& ClientOf(int who) {
    while (static_cast<int>(clients_.size()) <= who) clients_.emplace_back();
    return clients_[who];
  }

  // Serves a frame directly through the harness; used only to build the reference answer.
  std::string Answer(const std::string& frame) { return server_->Serve(frame); }

  std::string error_;
  SqliteStore store_;
  std::unique_ptr<ServingHarness> server_;
  std::vector<Client> clients_;
  std::string whole_;
  // The second SQLite handle that plays "another program"; it is null until kLockStore.
  sqlite3* other_ = nullptr;
  int index_ = 0;
};

TEST_P(ConnectionTable, BehavesAsScripted) {
  // A fresh copy of the seeded records for every case.
  TempDatabase db;
  {
    sqlite3* from = nullptr;
    sqlite3* to = nullptr;
    ASSERT_EQ(sqlite3_open(seeded_->path().c_str(), &from), SQLITE_OK);
    ASSERT_EQ(sqlite3_open(db.path().c_str(), &to), SQLITE_OK);
    // Copies the whole seeded database into the fresh file: a step of -1 copies every page at
    // once.
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    ASSERT_NE(backup, nullptr);
    sqlite3_backup_step(backup, -1);
    sqlite3_backup_finish(backup);
    sqlite3_close(to);
    sqlite3_close(from);
  }
  // The copy and both handles are closed before the run opens the file.
  CaseRun run(db.path(), GetParam().workers);
  for (const Step& step : GetParam().steps) {
    run.Run(step);
    // An ASSERT inside Run only leaves Run, so this check stops the rest of the script after a
    // fatal failure.
    if (HasFatalFailure()) return;
  }
}

// Each case's name becomes its test name, so names must be valid identifiers and unique.
INSTANTIATE_TEST_SUITE_P(Cases, ConnectionTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
