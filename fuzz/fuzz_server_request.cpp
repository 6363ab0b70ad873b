// Any bytes as what a client sends the server, in two ways.
//
// The frame decoder, fed in pieces whose size the first byte chooses, is
// checked against a plain reading of the frame, and a whole frame encodes
// back to exactly the bytes it took. The same bytes then go through the
// server's own connection and store pool, sent by a client that then ends
// its side, against a throwaway database: an incomplete frame gets no answer, a malformed one a single
// refusal, a whole one exactly one status byte followed by the answer of
// its request (a record stream the client's own code reads to a clean end,
// in name order, every record meeting the criteria; a DBinfo text that
// tells the true count; nothing else), and the record count of the
// database moves only by an accepted insert or remove.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "DBclient/dbclient.h"
#include "DBclient/result_codes.h"
#include "datalist/datalist.h"
#include "protocol/info_answer.h"
#include "protocol/record_stream.h"
#include "protocol/request_frame.h"
#include "protocol/wire_format.h"
#include "requanfunc/criteria.h"
#include "requanfunc/request_line.h"
#include "server/requests/request_handler.h"
#include "server/store/sqlite/sqlite_store.h"
#include "slist/slist.h"
#include "strec/schecking.h"
#include "tests/support/serving_harness.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

using FrameState = RequestFrameDecoder::State;

// ---------------------------------------------------------------------------
// The frame, read plainly.

struct PlainFrame {
  FrameState state = FrameState::kNeedMore;
  std::size_t length = 0;  // bytes of a complete frame
  std::string password;
  std::int32_t database = 0;
  std::string request;
};

PlainFrame ReadPlainFrame(std::string_view bytes) {
  PlainFrame frame;
  if (bytes.size() < 4) return frame;
  const std::int32_t passwordLength = DecodeInt32(reinterpret_cast<const unsigned char*>(bytes.data()));
  if (passwordLength < 0 || passwordLength > kMaxPasswordLength) {
    frame.state = FrameState::kMalformed;
    return frame;
  }
  std::size_t at = 4 + static_cast<std::size_t>(passwordLength);
  if (bytes.size() < at + 4) return frame;
  frame.password.assign(bytes.substr(4, static_cast<std::size_t>(passwordLength)));
  frame.database = DecodeInt32(reinterpret_cast<const unsigned char*>(bytes.data() + at));
  at += 4;
  const std::string_view text = bytes.substr(at, kMaxRequestLength + 1);
  const std::size_t zero = text.find('\0');
  if (zero == std::string_view::npos) {
    if (text.size() == kMaxRequestLength + 1) frame.state = FrameState::kMalformed;
    return frame;
  }
  frame.state = FrameState::kComplete;
  frame.request.assign(text.substr(0, zero));
  frame.length = at + zero + 1;
  return frame;
}

void CheckDecoder(std::string_view bytes, std::size_t piece, const PlainFrame& plain) {
  RequestFrameDecoder decoder;
  std::size_t taken = 0;
  while (taken < bytes.size() && decoder.state() == FrameState::kNeedMore) {
    const std::size_t chunk = bytes.size() - taken < piece ? bytes.size() - taken : piece;
    const std::size_t took = decoder.Feed(bytes.data() + taken, chunk);
    Require(took <= chunk);
    if (took < chunk) Require(decoder.state() != FrameState::kNeedMore);
    taken += took;
  }
  Require(decoder.state() == plain.state);
  if (plain.state == FrameState::kNeedMore) Require(taken == bytes.size());
  if (plain.state != FrameState::kComplete) return;
  Require(taken == plain.length);
  Require(decoder.password() == plain.password && decoder.database() == plain.database &&
          decoder.request() == plain.request);
  Require(EncodeRequestFrame(decoder.password(), decoder.database(), decoder.request()) == bytes.substr(0, taken));
}

// ---------------------------------------------------------------------------
// A throwaway database in a folder of its own, removed at exit and started
// afresh whenever it has grown enough to slow the run down.

class ThrowawayStore {
 public:
  StoreSession& session() {
    if (session_ == nullptr || stored_ > kMaxStored) Reopen();
    return *session_;
  }
  // The server's connection host over this store, with or without a password.
  ServingHarness& harness(bool needsPassword) {
    session();
    return needsPassword ? *guarded_ : *open_;
  }
  void Stored(int change) { stored_ += change; }

  static void RemoveAtExit() { Instance().Remove(); }
  static ThrowawayStore& Instance() {
    static ThrowawayStore* store = new ThrowawayStore;
    return *store;
  }

 private:
  static constexpr long kMaxStored = 200;

  void Reopen() {
    Remove();
    // In the working folder (the fuzz build), where a crashed run leaves it.
    char folder[] = "server-fuzz-db-XXXXXX";
    Require(mkdtemp(folder) != nullptr);
    folder_ = folder;
    store_ = std::make_unique<SqliteStore>();
    std::string error;
    Require(store_->Open(folder_ + "/records.sqlite", SqliteSettings{SyncLevel::kNormal}, error));
    session_ = store_->OpenSession(error);
    Require(session_ != nullptr);
    ConnectionSettings guarded;
    guarded.password = PasswordCheck("pw");
    open_ = std::make_unique<ServingHarness>(*store_, 1);
    guarded_ = std::make_unique<ServingHarness>(*store_, 1, guarded);
    Require(open_->Start(error) && guarded_->Start(error));
    stored_ = 0;
    static bool registered = false;
    if (!registered) registered = std::atexit(RemoveAtExit) == 0;
  }

  void Remove() {
    open_.reset();
    guarded_.reset();
    session_.reset();
    store_.reset();
    if (folder_.empty()) return;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
      std::remove((folder_ + "/records.sqlite" + suffix).c_str());
    }
    rmdir(folder_.c_str());
    folder_.clear();
  }

  std::string folder_;
  std::unique_ptr<SqliteStore> store_;
  std::unique_ptr<StoreSession> session_;
  std::unique_ptr<ServingHarness> open_;
  std::unique_ptr<ServingHarness> guarded_;
  long stored_ = 0;
};

// ---------------------------------------------------------------------------
// The answer of the server's own connection.

struct Served {
  bool stopped = false;
  std::string answer;
};

Served Serve(std::string_view bytes, ServingHarness& harness) {
  Served served;
  const int stopsBefore = harness.stopRequests();
  served.answer = harness.Serve(std::string(bytes), true);
  served.stopped = harness.stopRequests() > stopsBefore;
  return served;
}

ByteSource WholeOf(std::string_view bytes) {
  return [bytes, done = false](char* buffer, std::size_t size) mutable -> long {
    if (done || bytes.empty()) return 0;
    Require(bytes.size() <= size);
    std::memcpy(buffer, bytes.data(), bytes.size());
    done = true;
    return static_cast<long>(bytes.size());
  };
}

// A select's stream: the client reads it to a clean end, it holds nothing
// after its end, the names rise strictly, and each record meets the
// criteria of the request.
void CheckSelection(std::string_view stream, char* words) {
  DataList records;
  SList view;
  Require(ReadSelectionFrom(WholeOf(stream), records, view) == kExchangeOk);
  std::string encoded;
  for (const DataElm* node = records.head.next; node != &records.head; node = node->next) {
    AppendRecord(encoded, node->data);
    if (node->prev != &records.head) Require(std::strcmp(node->prev->data.name, node->data.name) < 0);
  }
  AppendStreamEnd(encoded);
  Require(encoded == stream);
  StRec low;
  StRec high;
  Require(GetCrit(words, low, high) == 0);
  for (const DataElm* node = records.head.next; node != &records.head; node = node->next) {
    Require(SChecking(node->data, low, high) == 0);
  }
}

void CheckInfo(std::string_view payload, std::int32_t database, std::int64_t count) {
  InfoAnswerDecoder decoder(kInfoTextSize);
  Require(decoder.Feed(payload.data(), payload.size()) == payload.size());
  Require(decoder.state() == InfoAnswerDecoder::State::kComplete);
  Require(decoder.text() == DescribeDatabase(database, count));
}

std::int64_t CountOf(StoreSession& session, std::int32_t database) {
  std::int64_t count = 0;
  Require(session.Count(database, count) == StoreResult::kOk);
  return count;
}

void CheckServed(std::string_view bytes, const PlainFrame& plain, bool needsPassword) {
  ThrowawayStore& store = ThrowawayStore::Instance();
  StoreSession& session = store.session();
  const std::int64_t before = CountOf(session, plain.database);
  const Served served = Serve(bytes, store.harness(needsPassword));
  const std::int64_t after = CountOf(session, plain.database);

  if (plain.state == FrameState::kNeedMore) {
    Require(served.answer.empty() && after == before);
    return;
  }
  if (plain.state == FrameState::kMalformed) {
    Require(served.answer == std::string(1, static_cast<char>(kStatusRefused)) && after == before);
    return;
  }
  Require(!served.answer.empty());
  const unsigned char status = static_cast<unsigned char>(served.answer[0]);
  const std::string_view payload = std::string_view(served.answer).substr(1);
  if (needsPassword && plain.password != "pw") {
    Require(status == kStatusPasswordRefused && payload.empty() && after == before);
    return;
  }
  Require(status == kStatusOk || status == kStatusRefused);

  char line[kRequestLineSize];
  std::memcpy(line, plain.request.data(), plain.request.size());
  line[plain.request.size()] = '\0';
  NormalizeRequest(line);
  int type = kRtOther;
  char* words = GetRT(line, type);

  Require(served.stopped == (type == kRtCloseserver));
  if (status != kStatusOk) Require(payload.empty());
  switch (type) {
    case kRtInsert:
      Require(after == before + (status == kStatusOk ? 1 : 0));
      store.Stored(static_cast<int>(after - before));
      Require(payload.empty());
      break;
    case kRtRemove:
      Require(after == before - (status == kStatusOk ? 1 : 0));
      store.Stored(static_cast<int>(after - before));
      Require(payload.empty());
      break;
    case kRtSelect:
      Require(after == before);
      if (status == kStatusOk) CheckSelection(payload, words);
      break;
    case kRtDBinfo:
      Require(after == before);
      if (status == kStatusOk) CheckInfo(payload, plain.database, after);
      break;
    case kRtCloseserver:
      Require(status == kStatusOk && payload.empty() && after == before);
      break;
    default:
      Require(status == kStatusRefused && after == before);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 16;
  const bool needsPassword = (data[0] & 0x80) != 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  const PlainFrame plain = ReadPlainFrame(bytes);
  CheckDecoder(bytes, piece, plain);
  CheckServed(bytes, plain, needsPassword);
  return 0;
}
