// select when memory runs out part-way: wherever the allocation is refused,
// the previous selection stays whole, and the memory of a selection that
// did not come to an end is given back.
#include <cstdio>
#include <cstring>
#include <string>

#include "DBclient/dbclient.h"
#include "DBclient/reselect.h"
#include "DBclient/result_codes.h"
#include "protocol/record_stream.h"
#include "tests/support/exchange_fixture.h"
#include "tests/support/replaced_allocator.h"

namespace {

// Armed on the test's thread only: the allocation numbered `failAt`
// (counting from 1) fails; the scripted server's thread is left alone.
thread_local long failAt = 0;
thread_local bool refused = false;

bool RefuseWhenDue(std::size_t) {
  if (failAt > 0 && --failAt == 0) {
    refused = true;
    return false;
  }
  return true;
}

std::string Stream(const char* prefix, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    StRec rec;
    std::snprintf(rec.name, sizeof rec.name, "%s%d", prefix, i);
    rec.SetInfo("info");
    AppendRecord(out, rec);
  }
  AppendStreamEnd(out);
  return out;
}

using SelectionMemoryTest = ServerTest;

// Enough records for several blocks of records and of view nodes, so
// every step of the growth is refused once.
TEST_F(SelectionMemoryTest, EveryRefusedAllocationKeepsThePreviousSelection) {
  DataList records;
  SList view;
  server().Script({Status(0, Stream("old", 2))});
  ASSERT_EQ(SelectDBcli(records, view, "select"), kExchangeOk);
  StRec low;  // name old1; no group criterion, both rating sides open
  std::strcpy(low.name, "old1");
  low.group = -1;
  low.ratingDen = -1;
  StRec high;
  high.ratingDen = -1;
  ASSERT_EQ(ReselectDBcli(view, low, high), 0);
  const DataElm* kept = view.head.next->elm;

  int noMemory = 0;
  for (long step = 1;; ++step) {
    server().Script({Status(0, Stream("new", 3000))});
    refused = false;
    failAt = step;
    replaced_allocator::SetGate(RefuseWhenDue);
    const int code = SelectDBcli(records, view, "select");
    replaced_allocator::SetGate(nullptr);
    failAt = 0;
    if (!refused) {
      EXPECT_EQ(code, kExchangeOk);
      EXPECT_EQ(records.count, 3000);
      EXPECT_EQ(view.count, 3000);
      break;
    }
    ASSERT_LT(code, 0) << "step " << step;
    if (code == kSelectionNoMemory) ++noMemory;
    EXPECT_EQ(records.count, 2) << "step " << step;
    ASSERT_EQ(view.count, 1) << "step " << step;
    EXPECT_EQ(view.head.next->elm, kept) << "step " << step;
    EXPECT_STREQ(kept->data.name, "old1");
    EXPECT_STREQ(kept->data.info, "info");
  }
  EXPECT_GE(noMemory, 5) << "the records' and view nodes' blocks were not refused";
}

}  // namespace
