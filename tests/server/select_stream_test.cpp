// A select's answer as the connection drains it: the bytes of every Fill,
// joined, are exactly the records the matcher lets through, in name
// order, whatever the piece size and whichever way the store reads them;
// and a stream dropped half-way leaves its session ready for the next
// request. Run on both engines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "protocol/record_stream.h"
#include "requanfunc/criteria.h"
#include "server/requests/select_stream.h"
#include "strec/schecking.h"
#include "tests/server/store_engines.h"
#include "tests/server/store_reading.h"
#include "tests/support/record_builder.h"

namespace {

constexpr std::int32_t kDatabase = 3;
constexpr int kRecords = 600;
constexpr int kGroups = 75;  // 8 records a group

class SelectStreamTest : public StoreEngineTest {
 protected:
  void SetUp() override {
    StoreEngineTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Names in no particular order, some with bytes above 127; a third
    // without info text.
    for (int i = 0; i < kRecords; ++i) {
      const unsigned hash = static_cast<unsigned>(i) * 2654435761u;
      std::string name = "r" + std::to_string(hash % 100000);
      if (i % 5 == 0) name += "\xE9" + std::to_string(i);
      const std::string info(static_cast<std::size_t>(i % 40), static_cast<char>('a' + i % 26));
      StRec rec = Record(name.c_str(), i % kGroups, i % 9, i % 4, i % 3 == 0 ? nullptr : info.c_str());
      if (session_->Insert(kDatabase, rec) == StoreResult::kOk) records_.push_back(std::move(rec));
    }
    std::sort(records_.begin(), records_.end(),
              [](const StRec& a, const StRec& b) { return std::strcmp(a.name, b.name) < 0; });
  }

  static ScanCriteria Criteria(const std::string& words) {
    ScanCriteria criteria;
    std::string text = words;
    EXPECT_EQ(GetCrit(text.data(), criteria.low, criteria.high), 0) << words;
    return criteria;
  }

  // The answer the matcher calls for, encoded as the client reads it.
  std::string Expected(const ScanCriteria& criteria) const {
    std::string bytes;
    for (const StRec& rec : records_) {
      if (SChecking(rec, criteria.low, criteria.high) == 0) AppendRecord(bytes, rec);
    }
    AppendStreamEnd(bytes);
    return bytes;
  }

  std::unique_ptr<SelectStream> Open(const ScanCriteria& criteria) {
    std::unique_ptr<RecordCursor> cursor = session_->OpenScan(kDatabase, &criteria);
    if (cursor == nullptr) return nullptr;
    return std::make_unique<SelectStream>(criteria, std::move(cursor));
  }

  std::vector<StRec> records_;
};

RECDB_ON_BOTH_ENGINES(SelectStreamTest);

TEST_P(SelectStreamTest, PiecesJoinToTheMatchersRecordsInNameOrder) {
  constexpr std::size_t kLargestRecord = 4 + 63 + 12 + 4 + 255;
  // Narrow and wide group ranges (read through the group index and along
  // the names), patterns the store cannot decide alone, and no criteria.
  const char* const cases[] = {
    "",
    "group=3-4 end",
    "group=7 end",
    "group=0-60 end",
    "name=r1* end",
    "name=*1*2 end",
    "name=r* group=3-5 rating=1.2-* end",
    "rating=*-3.4 end",
    "group=900-999 end",
  };
  for (const char* words : cases) {
    const ScanCriteria criteria = Criteria(words);
    const std::string expected = Expected(criteria);
    for (const std::size_t target : {std::size_t{1}, std::size_t{300}, std::size_t{128 * 1024}}) {
      std::unique_ptr<SelectStream> stream = Open(criteria);
      ASSERT_NE(stream, nullptr) << words;
      std::string joined;
      std::string piece;
      int pieces = 0;
      for (bool ended = false; !ended && pieces <= kRecords + 2; ++pieces) {
        piece.clear();
        ended = stream->Fill(piece, target);
        EXPECT_LE(piece.size(), target + kLargestRecord) << words;
        joined += piece;
      }
      EXPECT_EQ(joined, expected) << words << " in pieces of " << target;
    }
  }
}

TEST_P(SelectStreamTest, AStreamDroppedHalfWayLeavesTheSessionReady) {
  const ScanCriteria everything = Criteria("");
  {
    std::unique_ptr<SelectStream> stream = Open(everything);
    ASSERT_NE(stream, nullptr);
    std::string piece;
    ASSERT_FALSE(stream->Fill(piece, 1000));
  }
  ASSERT_EQ(session_->Insert(kDatabase, Record("zz-after")), StoreResult::kOk);
  records_.push_back(Record("zz-after"));
  std::unique_ptr<SelectStream> stream = Open(everything);
  ASSERT_NE(stream, nullptr);
  std::string joined;
  std::string piece;
  for (bool ended = false; !ended; joined += piece) {
    piece.clear();
    ended = stream->Fill(piece, 4096);
  }
  EXPECT_EQ(joined, Expected(everything));
}

}  // namespace
