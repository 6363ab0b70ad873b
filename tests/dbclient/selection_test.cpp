// select against the scripted server: the records as they arrive, clean
// and broken ends, and the previous selection kept whole on failure.
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "DBclient/dbclient.h"
#include "DBclient/result_codes.h"
#include "protocol/record_stream.h"
#include "tests/support/exchange_fixture.h"
#include "tests/support/plain_record.h"

namespace {

// Records with no end mark, so such a stream ends only when the server closes the connection.
std::string Encode(const std::vector<Rec>& records) {
  std::string out;
  for (const Rec& r : records) AppendRecord(out, MakeStRec(r));
  return out;
}

// The same records followed by the end mark, which the endings below call a negative name length.
std::string EncodeEnded(const std::vector<Rec>& records) {
  std::string out = Encode(records);
  AppendStreamEnd(out);
  return out;
}

// The selection as the view shows it; checks that the view and the record
// list hold the same nodes in the same order.
std::vector<Rec> Listed(const DataList& records, const SList& view) {
  // Walks the view and the record list in lockstep, so each view entry must point at the record
  // node in the same position.
  std::vector<Rec> out;
  EXPECT_EQ(records.count, view.count);
  const DataElm* node = records.head.next;
  for (const SLElm* entry = view.head.next; entry != &view.head; entry = entry->next, node = node->next) {
    EXPECT_EQ(entry->elm, node);
    out.push_back(FromStRec(entry->elm->data));
  }
  return out;
}

// The view's node pointers and the records they reach, for "unchanged".
std::vector<const DataElm*> ViewNodes(const SList& view) {
  std::vector<const DataElm*> out;
  for (const SLElm* entry = view.head.next; entry != &view.head; entry = entry->next) out.push_back(entry->elm);
  return out;
}

// Edge values: an empty name, a 63-character name (one below the 64 that breaks below), INT_MAX
// and INT_MIN, and info that is absent as well as info that is present but empty.
const std::vector<Rec> kRecords = {
    {"ab", 3, 1, 2, false, ""},
    {"with info", -4, 0, -7, true, "some words"},
    {"", 0, 5, 0, true, ""},  // empty name, present but empty info
    {std::string(63, 'n'), INT_MAX, INT_MIN, 1, false, ""},
};

// The second record carries the info "kept", which must survive a failed select.
const std::vector<Rec> kPrevious = {{"old one", 1, 1, 1, false, ""}, {"old two", 2, 2, 2, true, "kept"}};

class SelectionTest : public ServerTest {
 protected:
  // Each call scripts one answer and opens one connection.
  int Select(ScriptedAnswer answer) {
    server().Script({std::move(answer)});
    return SelectDBcli(records_, view_, "select name=*");
  }

  // Makes kPrevious the current selection, with its second entry
  // removed from the view as a reselection would.
  void SelectPreviousAndNarrow() {
    ASSERT_EQ(Select(Status(0, EncodeEnded(kPrevious))), kExchangeOk);
    // Only the view entry goes: the record list still holds both, so a kept selection means 2
    // records and 1 view entry.
    view_.Unlink(view_.head.next);
    // Pointers are kept so that ExpectPreviousKept proves the same nodes remain, not equal copies.
    previousView_ = ViewNodes(view_);
  }

  void ExpectPreviousKept(const std::string& what) {
    EXPECT_EQ(records_.count, 2) << what;
    EXPECT_EQ(ViewNodes(view_), previousView_) << what;
    ASSERT_EQ(view_.count, 1) << what;
    EXPECT_STREQ(view_.head.next->elm->data.name, "old two") << what;
    EXPECT_STREQ(view_.head.next->elm->data.info, "kept") << what;
  }

  DataList records_;
  SList view_;
  std::vector<const DataElm*> previousView_;
};

TEST_F(SelectionTest, RecordsArriveInStreamOrderHoweverTheStreamEnds) {
  struct Ending {
    const char* what;
    std::string payload;
    bool pieces;
  };
  // Both ways of ending, each delivered whole and in one-byte pieces.
  const std::vector<Ending> endings = {
      {"negative name length", EncodeEnded(kRecords), false},
      {"close", Encode(kRecords), false},
      {"negative name length, one-byte pieces", EncodeEnded(kRecords), true},
      {"close, one-byte pieces", Encode(kRecords), true},
  };
  for (const Ending& e : endings) {
    ScriptedAnswer answer = Status(0, e.payload);
    answer.inOneBytePieces = e.pieces;
    ASSERT_EQ(Select(answer), kExchangeOk) << e.what;
    EXPECT_EQ(Listed(records_, view_), kRecords) << e.what;
  }
  // Four selects made four connections; only the first frame's request text is checked.
  const std::vector<ReceivedFrame> frames = server().Frames(endings.size());
  ASSERT_EQ(frames.size(), endings.size());
  EXPECT_EQ(frames[0].request, "select name=*");
  EXPECT_TRUE(frames[0].requestTerminated);
}

TEST_F(SelectionTest, EmptyStreamGivesAnEmptySelection) {
  // An end mark alone and a close right after the status both replace the previous selection with
  // an empty one; the previous selection is restored before each payload.
  for (const std::string& payload : {Int32Bytes(-1), std::string()}) {
    SelectPreviousAndNarrow();
    ASSERT_EQ(Select(Status(0, payload)), kExchangeOk);
    EXPECT_EQ(records_.count, 0);
    EXPECT_EQ(view_.count, 0);
  }
}

TEST_F(SelectionTest, StreamCutInsideARecordKeepsThePreviousSelection) {
  const std::string stream = Encode(kRecords);
  // boundaries[k] is the byte offset where record k ends, with boundaries[0] = 0.
  std::vector<std::size_t> boundaries{0};
  for (std::size_t k = 1; k <= kRecords.size(); ++k) {
    boundaries.push_back(Encode(std::vector<Rec>(kRecords.begin(), kRecords.begin() + k)).size());
  }
  // The cut runs through every byte offset, stream.size() included.
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    SelectPreviousAndNarrow();
    ScriptedAnswer answer = Status(0, stream);
    answer.closeAfterPayloadBytes = static_cast<long>(cut);
    const int code = Select(answer);
    std::size_t complete = 0;
    while (complete + 1 < boundaries.size() && boundaries[complete + 1] <= cut) ++complete;
    if (boundaries[complete] == cut) {
      ASSERT_EQ(code, kExchangeOk) << "cut at " << cut;
      EXPECT_EQ(Listed(records_, view_), std::vector<Rec>(kRecords.begin(), kRecords.begin() + complete));
    } else {
      ASSERT_EQ(code, kSelectionBroken) << "cut at " << cut;
      ExpectPreviousKept("cut at " + std::to_string(cut));
    }
  }
}

TEST_F(SelectionTest, NameLongerThanTheNameFieldIsBrokenAndKeepsThePreviousSelection) {
  for (int length : {64, 10000}) {
    SelectPreviousAndNarrow();
    // One valid record, then a name length the name field cannot hold, followed by that many bytes
    // and the rest of a record.
    const std::string payload = Encode({kRecords[0]}) + Int32Bytes(length) + std::string(length, 'x') +
                                Int32Bytes(1) + Int32Bytes(1) + Int32Bytes(1) + Int32Bytes(-1);
    EXPECT_EQ(Select(Status(0, payload)), kSelectionBroken) << length;
    ExpectPreviousKept("name length " + std::to_string(length));
  }
}

TEST_F(SelectionTest, RefusedOrFailedRequestKeepsThePreviousSelection) {
  ScriptedAnswer noStatus;
  noStatus.closeBeforeStatus = true;
  ScriptedAnswer reset;
  reset.resetBeforeStatus = true;
  const struct {
    ScriptedAnswer answer;
    // Even with a full record stream after a refusing status, none of those records may replace
    // the previous selection.
    int code;
  } cases[] = {{Status('p', EncodeEnded(kRecords)), kPasswordRefused},
               {Status(1, EncodeEnded(kRecords)), kRefused},
               {noStatus, kNoStatus},
               {reset, kStatusReadFailed}};
  for (const auto& c : cases) {
    SelectPreviousAndNarrow();
    EXPECT_EQ(Select(c.answer), c.code);
    ExpectPreviousKept("code " + std::to_string(c.code));
  }
}

TEST_F(SelectionTest, ManyRecordsSpanningManyReads) {
  std::vector<Rec> many;
  // 20000 records, every third with info of length i % 50, far more than one read returns.
  for (int i = 0; i < 20000; ++i) {
    const bool hasInfo = i % 3 == 0;
    many.push_back({"record " + std::to_string(i), i, i, i + 1, hasInfo, std::string(hasInfo ? i % 50 : 0, 'i')});
  }
  ASSERT_EQ(Select(Status(0, Encode(many))), kExchangeOk);
  EXPECT_EQ(Listed(records_, view_), many);
}

TEST_F(SelectionTest, NoDescriptorStaysOpenOnAnyPath) {
  const int before = CountOpenDescriptors();
  std::size_t connections = 0;
  const std::string stream = Encode(kRecords);
  for (int round = 0; round < 20; ++round) {
    ScriptedAnswer cut = Status(0, stream);
    cut.closeAfterPayloadBytes = 7;
    ScriptedAnswer noStatus;
    noStatus.closeBeforeStatus = true;
    // Answers on each path: the end mark, a close, a cut after 7 bytes, a password refusal and a
    // close before the status. The results are ignored because only the descriptor count is
    // checked.
    for (const ScriptedAnswer& answer : {Status(0, EncodeEnded(kRecords)), Status(0, stream), cut, Status('p'), noStatus}) {
      Select(answer);
      ++connections;
    }
  }
  ASSERT_TRUE(server().WaitUntilClosed(connections));
  EXPECT_EQ(CountOpenDescriptors(), before);
}

}  // namespace
