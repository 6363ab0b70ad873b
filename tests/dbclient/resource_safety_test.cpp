// Tens of thousands of server requests of every kind against a server that
// refuses, closes early, resets, cuts its answers short or answers garbage:
// every request ends with a code of its own kind, and afterwards the client
// holds exactly the descriptors it began with and its memory is back where
// it was.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "DBclient/dbclient.h"
#include "DBclient/result_codes.h"
#include "DBclient/session_credentials.h"
#include "datalist/datalist.h"
#include "protocol/info_answer.h"
#include "protocol/record_stream.h"
#include "protocol/wire_format.h"
#include "slist/slist.h"
#include "tests/support/open_descriptors.h"
#include "tests/support/scripted_server.h"
#include "tests/support/scripted_server_process.h"

#if defined(__SANITIZE_ADDRESS__)
#define RECDB_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RECDB_UNDER_ASAN 1
#endif
#endif
#ifdef RECDB_UNDER_ASAN
// The sanitizer's allocator keeps its own count; not every compiler ships
// the header that declares it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

enum Kind { kInsert, kRemove, kCloseServer, kSelect, kInfo, kKinds };
const char* const kKindNames[kKinds] = {"insert", "remove", "closeserver", "select", "DBinfo"};

// How the server answers; 7 variants against 5 kinds, so request i meets
// every pairing of the two as i goes on.
enum Variant { kPasswordRefusal, kRefusal, kCloseBeforeStatus, kReset, kGarbage, kCutShort, kWhole, kVariants };

constexpr int kRequestsPerKind = 10000;
constexpr int kRequests = kRequestsPerKind * kKinds;
constexpr int kRequestsWithoutServer = 200 * kKinds;
// Room for the allocator's own bookkeeping; one block kept per request
// would be far above it.
constexpr std::size_t kMemorySlack = 16 * 1024;

Kind KindOf(int i) { return static_cast<Kind>(i % kKinds); }
Variant VariantOf(int i) { return static_cast<Variant>((i / kKinds) % kVariants); }

// The same pseudo-random numbers in the server process and in the test.
std::uint32_t Mix(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

std::string Garbage(int i) {
  std::string bytes(Mix(static_cast<std::uint32_t>(i)) % 97, '\0');
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    bytes[k] = static_cast<char>(Mix(static_cast<std::uint32_t>(i * 131 + static_cast<int>(k))));
  }
  return bytes;
}

std::string Records() {
  std::string out;
  for (int k = 0; k < 3; ++k) {
    StRec rec;
    rec.name[0] = static_cast<char>('a' + k);
    rec.name[1] = '\0';
    rec.group = k;
    rec.ratingNum = k;
    rec.ratingDen = 3;
    if (k != 1) rec.SetInfo("some info");
    AppendRecord(out, rec);
  }
  return out;
}

std::string WholePayload(Kind kind) {
  if (kind == kSelect) {
    std::string out = Records();
    AppendStreamEnd(out);
    return out;
  }
  if (kind == kInfo) return EncodeInfoAnswer("database 0: 3 records");
  return "";
}

ScriptedAnswer AnswerFor(int i) {
  ScriptedAnswer answer;
  const Kind kind = KindOf(i);
  switch (VariantOf(i)) {
    case kPasswordRefusal:
      answer.status = kStatusPasswordRefused;
      break;
    case kRefusal:
      answer.status = static_cast<unsigned char>(1 + Mix(static_cast<std::uint32_t>(i)) % 255);
      if (answer.status == kStatusPasswordRefused) answer.status = kStatusRefused;
      answer.payload = Garbage(i);
      break;
    case kCloseBeforeStatus:
      answer.closeBeforeStatus = true;
      break;
    case kReset:
      answer.resetBeforeStatus = true;
      break;
    case kGarbage:
      answer.payload = Garbage(i);
      break;
    case kCutShort:
      answer.payload = kind == kInfo ? EncodeInfoAnswer(std::string(100, 'x')) : Records();
      answer.closeAfterPayloadBytes = 1 + Mix(static_cast<std::uint32_t>(i)) % (answer.payload.size() - 1);
      break;
    default:
      answer.payload = WholePayload(kind);
      break;
  }
  return answer;
}

std::vector<ScriptedAnswer> Script() {
  std::vector<ScriptedAnswer> script;
  script.reserve(kRequests);
  for (int i = 0; i < kRequests; ++i) script.push_back(AnswerFor(i));
  return script;
}

// The codes a request may end with for the answer it gets.
bool Expected(Kind kind, Variant variant, int code) {
  switch (variant) {
    case kPasswordRefusal:
      return code == kPasswordRefused;
    case kRefusal:
      return code == kRefused;
    case kCloseBeforeStatus:
      return code == kNoStatus;
    case kReset:
      return code == kStatusReadFailed || code == kNoStatus;
    case kGarbage:
      if (kind == kSelect) return code == kExchangeOk || code == kSelectionBroken;
      if (kind == kInfo) return code == kExchangeOk || code == kInfoBadSize || code == kInfoShort;
      return code == kExchangeOk;
    case kCutShort:
      if (kind == kSelect) return code == kExchangeOk || code == kSelectionBroken;
      if (kind == kInfo) return code == kInfoShort;
      return code == kExchangeOk;
    default:
      return code == kExchangeOk;
  }
}

std::size_t AllocatedBytes() {
#ifdef RECDB_UNDER_ASAN
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

class Client {
 public:
  int Request(Kind kind) {
    switch (kind) {
      case kInsert:
        return InsertDataDBcli("insert name=a group=1 rating=1.2 end");
      case kRemove:
        return RemoveDataDBcli("remove name=a end");
      case kCloseServer:
        return CloseServer("closeserver");
      case kSelect:
        return SelectDBcli(records_, view_, "select name=* end");
      default:
        return GetDBInfocli(info_, "DBinfo");
    }
  }

  // The view has one entry per record: nothing narrows it here.
  bool SelectionConsistent() const { return records_.count == view_.count; }

  void Forget() {
    view_.Clean();
    records_.Clean();
  }

 private:
  DataList records_;
  SList view_;
  char info_[kInfoTextSize] = {};
};

// What went wrong, gathered without allocating while the requests run.
struct Tally {
  int unexpected[kKinds] = {};
  int firstRequest = -1;
  int firstCode = 0;
  int inconsistentSelections = 0;

  void Note(int i, int code) {
    ++unexpected[KindOf(i)];
    if (firstRequest < 0) {
      firstRequest = i;
      firstCode = code;
    }
  }
};

TEST(ResourceSafetyTest, ManyFailingRequestsLeaveNoDescriptorOrMemoryBehind) {
  psswrdcli[0] = '\0';
  CurDBcli = 0;
  Client client;
  Tally tally;
  const int descriptorsBefore = CountOpenDescriptors();
  const std::size_t memoryBefore = AllocatedBytes();

  {
    ScriptedServerProcess server(Script);
    ASSERT_TRUE(server.ready()) << "the scripted server did not start";
    for (int i = 0; i < kRequests; ++i) {
      const int code = client.Request(KindOf(i));
      if (!Expected(KindOf(i), VariantOf(i), code)) tally.Note(i, code);
      if (!client.SelectionConsistent()) ++tally.inconsistentSelections;
    }
  }
  // Nobody listens any more: every request is refused at connect.
  for (int i = 0; i < kRequestsWithoutServer; ++i) {
    const int code = client.Request(KindOf(i));
    if (code != kConnectFailed) tally.Note(kRequests + i, code);
  }
  client.Forget();

  for (int kind = 0; kind < kKinds; ++kind) EXPECT_EQ(tally.unexpected[kind], 0) << kKindNames[kind];
  if (tally.firstRequest >= 0) {
    const int i = tally.firstRequest;
    ADD_FAILURE() << "first unexpected: request " << i << " (" << kKindNames[KindOf(i)] << ", answer variant "
                  << (i < kRequests ? VariantOf(i) : -1) << ") gave " << tally.firstCode;
  }
  EXPECT_EQ(tally.inconsistentSelections, 0);
  EXPECT_EQ(CountOpenDescriptors(), descriptorsBefore);
  EXPECT_LE(AllocatedBytes(), memoryBefore + kMemorySlack) << "before: " << memoryBefore;
}

}  // namespace
