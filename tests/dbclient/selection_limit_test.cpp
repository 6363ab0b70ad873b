// A select whose answer would pass the selection limit: refused as one
// that ran out of memory (-3), noted as too large, the previous selection
// kept, and the stream left unread from the record that passes the limit
// on, so an endless answer cannot fill the memory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "DBclient/dbclient.h"
#include "DBclient/exchange_settings.h"
#include "DBclient/result_codes.h"
#include "datalist/datalist.h"
#include "protocol/record_stream.h"
#include "slist/slist.h"

namespace {

StRec Named(const char* name, const char* info = nullptr) {
  StRec rec;
  std::strcpy(rec.name, name);
  if (info != nullptr) rec.TrySetInfo(info, std::strlen(info));
  return rec;
}

// Three records, the second with a 10-byte info text, and the end mark.
std::string ThreeRecords() {
  std::string out;
  AppendRecord(out, Named("a"));
  AppendRecord(out, Named("b", "0123456789"));
  AppendRecord(out, Named("c"));
  AppendStreamEnd(out);
  return out;
}

ByteSource From(const std::string& bytes) {
  return [bytes, at = std::size_t{0}](char* buffer, std::size_t size) mutable -> long {
    const std::size_t n = std::min(size, bytes.size() - at);
    std::memcpy(buffer, bytes.data() + at, n);
    at += n;
    return static_cast<long>(n);
  };
}

class SelectionLimitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view_.AddToTail(records_.AddToTail(Named("previous")));
    ClearExchangeTrouble();
  }

  DataList records_;
  SList view_;
};

TEST_F(SelectionLimitTest, ASelectionUpToItsLimitIsTakenOnePastItIsRefused) {
  const std::uint64_t allBytes = 3 * SelectionBytesPerRecord(0) + 10;
  struct Case {
    const char* what;
    SelectionLimit limit;
    int result;
  };
  const Case cases[] = {
      {"no limit", {0, 0}, kExchangeOk},
      {"exactly the records", {3, 0}, kExchangeOk},
      {"one record short", {2, 0}, kSelectionNoMemory},
      {"exactly the bytes", {0, allBytes}, kExchangeOk},
      {"one byte short", {0, allBytes - 1}, kSelectionNoMemory},
      {"records fit, bytes do not", {3, allBytes - 1}, kSelectionNoMemory},
      {"bytes fit, records do not", {1, allBytes}, kSelectionNoMemory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DataList records;
    SList view;
    view.AddToTail(records.AddToTail(Named("previous")));
    ClearExchangeTrouble();
    ASSERT_EQ(ReadSelectionFrom(From(ThreeRecords()), records, view, c.limit), c.result);
    if (c.result == kExchangeOk) {
      EXPECT_EQ(view.count, 3);
      EXPECT_EQ(LastExchangeTrouble(), ExchangeTrouble::kNone);
    } else {
      ASSERT_EQ(view.count, 1);
      EXPECT_STREQ(view.head.next->elm->data.name, "previous");
      EXPECT_EQ(LastExchangeTrouble(), ExchangeTrouble::kSelectionTooLarge);
    }
  }
}

TEST_F(SelectionLimitTest, AnEndlessAnswerIsLeftUnreadOnceItPassesTheLimit) {
  std::string record;
  AppendRecord(record, Named("r"));
  std::string chunk;
  while (chunk.size() < 4096) chunk += record;
  std::size_t delivered = 0;
  const ByteSource endless = [&](char* buffer, std::size_t size) -> long {
    const std::size_t n = std::min(size, chunk.size());
    std::memcpy(buffer, chunk.data(), n);
    delivered += n;
    return static_cast<long>(n);
  };
  ASSERT_EQ(ReadSelectionFrom(endless, records_, view_, SelectionLimit{1000, 0}), kSelectionNoMemory);
  EXPECT_EQ(LastExchangeTrouble(), ExchangeTrouble::kSelectionTooLarge);
  EXPECT_LE(delivered, 1001 * record.size() + 64 * 1024);
  ASSERT_EQ(view_.count, 1);
  EXPECT_STREQ(view_.head.next->elm->data.name, "previous");
}

// A record that announces a long info text and sends it in pieces: the
// text is never gathered when it alone passes the limit in bytes.
TEST_F(SelectionLimitTest, AnInfoTextLongerThanTheLimitIsRefusedBeforeItIsGathered) {
  std::string head;
  AppendRecord(head, Named("long"));
  head.resize(head.size() - 4);  // the "no info" length goes
  AppendInt32(head, 1 << 30);
  std::size_t delivered = 0;
  bool headSent = false;
  const ByteSource slow = [&](char* buffer, std::size_t size) -> long {
    const std::string piece = headSent ? std::string(std::min<std::size_t>(size, 4096), 'x') : head;
    headSent = true;
    std::memcpy(buffer, piece.data(), piece.size());
    delivered += piece.size();
    return static_cast<long>(piece.size());
  };
  ASSERT_EQ(ReadSelectionFrom(slow, records_, view_, SelectionLimit{0, 1 << 20}), kSelectionNoMemory);
  EXPECT_EQ(LastExchangeTrouble(), ExchangeTrouble::kSelectionTooLarge);
  EXPECT_LE(delivered, std::size_t{1} << 20);
  ASSERT_EQ(view_.count, 1);
  EXPECT_STREQ(view_.head.next->elm->data.name, "previous");
}

}  // namespace
