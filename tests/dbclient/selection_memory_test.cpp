// select when a list node cannot be had: the transfer stops with -3 and
// the previous selection stays as it was, with nothing leaked.
#include <cstdio>
#include <cstring>
#include <string>

#include "dbclient.h"
#include "exchange_fixture.h"
#include "record_stream.h"
#include "replaced_allocator.h"
#include "result_codes.h"

namespace {

// Armed on the test's thread only: the allocation of `failSize` bytes
// numbered `failAt` (counting from 1) fails.
thread_local std::size_t failSize = 0;
thread_local int failAt = 0;

bool RefuseWhenDue(std::size_t size) {
  if (failSize != 0 && size == failSize && --failAt == 0) {
    failSize = 0;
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

TEST_F(SelectionMemoryTest, MissingNodeMemoryKeepsThePreviousSelection) {
  for (std::size_t nodeSize : {sizeof(DataElm), sizeof(SLElm)}) {
    DataList records;
    SList view;
    server().Script({Status(0, Stream("old", 2))});
    ASSERT_EQ(SelectDBcli(records, view, "select"), kExchangeOk);
    const DataElm* first = view.head.next->elm;

    server().Script({Status(0, Stream("new", 5))});
    failSize = nodeSize;
    failAt = 3;
    replaced_allocator::SetGate(RefuseWhenDue);
    EXPECT_EQ(SelectDBcli(records, view, "select"), kSelectionNoMemory) << "node size " << nodeSize;
    replaced_allocator::SetGate(nullptr);
    failSize = 0;
    EXPECT_EQ(records.count, 2);
    ASSERT_EQ(view.count, 2);
    EXPECT_EQ(view.head.next->elm, first);
    EXPECT_STREQ(view.head.prev->elm->data.name, "old1");
  }
}

}  // namespace
