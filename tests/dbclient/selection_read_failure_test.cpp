// A select whose answer stops with a failed read, or with the user's
// Ctrl-C, between two records: the records so far are no selection, the
// result is a failure and the previous selection stays. Only the end of
// the connection at a record boundary (or the end mark) is a clean end.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "DBclient/dbclient.h"
#include "DBclient/interrupt.h"
#include "DBclient/result_codes.h"
#include "datalist/datalist.h"
#include "protocol/record_stream.h"
#include "slist/slist.h"

namespace {

std::string TwoWholeRecords() {
  std::string out;
  for (const char* name : {"first", "second"}) {
    StRec rec;
    std::strcpy(rec.name, name);
    AppendRecord(out, rec);
  }
  return out;
}

class SelectionReadFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StRec rec;
    std::strcpy(rec.name, "previous");
    view_.AddToTail(records_.AddToTail(rec));
  }

  void ExpectPreviousSelection() {
    ASSERT_EQ(records_.count, 1);
    ASSERT_EQ(view_.count, 1);
    EXPECT_STREQ(view_.head.next->elm->data.name, "previous");
  }

  DataList records_;
  SList view_;
};

// Delivers `bytes` at once, then ends with `last` (0: the end of the
// connection, -1: a failed read).
ByteSource BytesThen(const std::string& bytes, long last) {
  return [bytes, last, sent = false](char* buffer, std::size_t size) mutable -> long {
    if (sent || bytes.empty()) return last;
    EXPECT_LE(bytes.size(), size);
    std::memcpy(buffer, bytes.data(), bytes.size());
    sent = true;
    return static_cast<long>(bytes.size());
  };
}

TEST_F(SelectionReadFailureTest, FailedReadAfterWholeRecordsKeepsThePreviousSelection) {
  EXPECT_EQ(ReadSelectionFrom(BytesThen(TwoWholeRecords(), -1), records_, view_), kSelectionBroken);
  ExpectPreviousSelection();
  EXPECT_EQ(ReadSelectionFrom(BytesThen("", -1), records_, view_), kSelectionBroken);
  ExpectPreviousSelection();

  // The same records followed by the end of the connection are a selection.
  EXPECT_EQ(ReadSelectionFrom(BytesThen(TwoWholeRecords(), 0), records_, view_), kExchangeOk);
  ASSERT_EQ(view_.count, 2);
  EXPECT_STREQ(view_.head.prev->elm->data.name, "second");
}

TEST_F(SelectionReadFailureTest, CtrlCWhileTheRecordsArriveIsNoSelection) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  const std::string bytes = TwoWholeRecords();
  ASSERT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));

  NoteInterrupt();
  const int result = readSelection(ends[0], records_, view_);
  ClearInterrupt();
  EXPECT_EQ(result, kSelectionBroken);
  ExpectPreviousSelection();

  close(ends[1]);  // now the server is done: the same bytes are a selection
  EXPECT_EQ(readSelection(ends[0], records_, view_), kExchangeOk);
  EXPECT_EQ(view_.count, 2);
  close(ends[0]);
}

}  // namespace
