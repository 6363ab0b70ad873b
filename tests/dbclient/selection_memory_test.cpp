// select when a list node cannot be had: the transfer stops with -3 and
// the previous selection stays as it was, with nothing leaked.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "dbclient.h"
#include "exchange_fixture.h"
#include "record_stream.h"
#include "result_codes.h"

namespace {

// Armed on the test's thread only: the allocation of `failSize` bytes
// numbered `failAt` (counting from 1) fails.
thread_local std::size_t failSize = 0;
thread_local int failAt = 0;

}  // namespace

void* operator new(std::size_t size) {
  if (failSize != 0 && size == failSize && --failAt == 0) {
    failSize = 0;
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
// Out of line, so the compiler does not pair a new expression with free.
[[gnu::noinline]] void ReleaseBlock(void* p) noexcept { std::free(p); }
void operator delete(void* p) noexcept { ReleaseBlock(p); }
void operator delete(void* p, std::size_t) noexcept { ReleaseBlock(p); }

namespace {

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
    EXPECT_EQ(SelectDBcli(records, view, "select"), kSelectionNoMemory) << "node size " << nodeSize;
    failSize = 0;
    EXPECT_EQ(records.count, 2);
    ASSERT_EQ(view.count, 2);
    EXPECT_EQ(view.head.next->elm, first);
    EXPECT_STREQ(view.head.prev->elm->data.name, "old1");
  }
}

}  // namespace
