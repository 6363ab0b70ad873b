// The record stream decoder, fed from byte strings in every split.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "protocol/record_stream.h"
#include "protocol/wire_format.h"
#include "tests/support/plain_record.h"

namespace {

using State = RecordStreamDecoder::State;

// What one decoding produced: the final state, every record the sink received, and the sum of what
// Feed reported as consumed.
struct Outcome {
  State state;
  std::vector<Rec> records;
  std::size_t taken;
};

// Feeds `bytes` to `decoder` in pieces cut at `cuts` (ascending offsets),
// then Finish when `finish` is set.
void Feed(RecordStreamDecoder& decoder, Outcome& out, const std::string& bytes, const std::vector<std::size_t>& cuts,
          bool finish) {
  // Ending the list with bytes.size() makes the last piece run to the end; the cuts must ascend
  // and stay within the bytes, since end - from is unsigned.
  std::size_t from = 0;
  std::vector<std::size_t> ends = cuts;
  ends.push_back(bytes.size());
  for (std::size_t end : ends) {
    out.taken += decoder.Feed(bytes.data() + from, end - from);
    from = end;
  }
  // Without Finish the state shows only what the bytes themselves decided, such as an end marker;
  // Finish adds the close of the stream.
  if (finish) decoder.Finish();
  out.state = decoder.state();
}

// Decodes `bytes` cut at `cuts`. The records that arrive whole take a
// shorter road than those cut apart, so the cases compare every split.
Outcome Decode(const std::string& bytes, const std::vector<std::size_t>& cuts, bool finish) {
  // taken starts at 0 because Feed only adds to it.
  Outcome out{State::kNeedMore, {}, 0};
  RecordStreamDecoder decoder([&out](const StRec& fields, const char* info, std::size_t length) {
    // The info text reaches the sink through info and length, never through fields.info.
    EXPECT_EQ(fields.info, nullptr);
    out.records.push_back(FromParts(fields, info, length));
    // Returning true accepts the record; a false return makes the decoder stop with kNoMemory.
    return true;
  });
  Feed(decoder, out, bytes, cuts, finish);
  return out;
}

Outcome DecodeWhole(const std::string& bytes, bool finish = true) { return Decode(bytes, {}, finish); }

std::string Int32(std::int32_t value) {
  std::string out;
  AppendInt32(out, value);
  return out;
}

// Covers a record without info, one with info and negative numbers, an empty name with present but
// empty info, and the longest name with both int extremes.
const std::vector<Rec> kSample = {
    {"ab", 3, 1, 2, false, ""},        // no info text
    {"with info", -4, 0, -7, true, "some words"},
    {"", 0, 5, 0, true, ""},           // empty name, present but empty info
    {std::string(63, 'n'), INT_MAX, INT_MIN, 1, false, ""},
};

std::string Encode(const std::vector<Rec>& records) {
  std::string out;
  for (const Rec& r : records) AppendRecord(out, MakeStRec(r));
  return out;
}

// Offsets at which a record of `records` ends in their encoding.
std::vector<std::size_t> Boundaries(const std::vector<Rec>& records) {
  // Starts at 0 so the empty prefix counts as a boundary; entry k is the offset right after k
  // records, e.g. entry 2 ends the second record.
  std::vector<std::size_t> ends{0};
  std::string out;
  for (const Rec& r : records) {
    AppendRecord(out, MakeStRec(r));
    ends.push_back(out.size());
  }
  return ends;
}

TEST(RecordStream, WireExampleGivesOneRecordWithoutInfo) {
  // The explicit length 26 keeps the zero bytes; the first all-ones int stands where the info
  // length goes and gives a record with no info, and the second, read as the next name length,
  // ends the stream.
  const std::string bytes("\x02\0\0\0" "ab" "\x03\0\0\0" "\x01\0\0\0" "\x02\0\0\0" "\xff\xff\xff\xff" "\xff\xff\xff\xff",
                          26);
  const Outcome out = DecodeWhole(bytes, false);
  EXPECT_EQ(out.state, State::kEnded);
  ASSERT_EQ(out.records.size(), 1u);
  EXPECT_EQ(out.records[0], (Rec{"ab", 3, 1, 2, false, ""}));
}

TEST(RecordStream, EveryTwoPieceSplitAndOneBytePiecesGiveTheSameRecords) {
  std::string bytes = Encode(kSample);
  AppendStreamEnd(bytes);
  // Cuts at 0 and at the full length give a zero-length piece at one end.
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    const Outcome out = Decode(bytes, {cut}, false);
    EXPECT_EQ(out.state, State::kEnded) << "cut at " << cut;
    EXPECT_EQ(out.records, kSample) << "cut at " << cut;
  }
  std::vector<std::size_t> everyByte;
  // Cuts at every offset from 1 give one-byte pieces.
  for (std::size_t i = 1; i < bytes.size(); ++i) everyByte.push_back(i);
  const Outcome out = Decode(bytes, everyByte, false);
  EXPECT_EQ(out.state, State::kEnded);
  EXPECT_EQ(out.records, kSample);
}

TEST(RecordStream, ClosingAtARecordBoundaryIsACleanEndAndInsideARecordIsBroken) {
  const std::string bytes = Encode(kSample);
  const std::vector<std::size_t> boundaries = Boundaries(kSample);
  std::size_t complete = 0;
  for (std::size_t length = 0; length <= bytes.size(); ++length) {
    while (complete + 1 < boundaries.size() && boundaries[complete + 1] <= length) ++complete;
    const bool atBoundary = boundaries[complete] == length;
    // DecodeWhole calls Finish, so closing here is a clean end only exactly at a boundary, the
    // empty stream included.
    const Outcome out = DecodeWhole(bytes.substr(0, length));
    EXPECT_EQ(out.state, atBoundary ? State::kEnded : State::kBroken) << "closed after " << length << " bytes";
    EXPECT_EQ(out.records, std::vector<Rec>(kSample.begin(), kSample.begin() + complete))
        << "closed after " << length << " bytes";
  }
}

TEST(RecordStream, NegativeNameLengthEndsTheStreamAndLeavesWhatFollows) {
  std::string bytes = Encode({kSample[0]});
  AppendInt32(bytes, INT_MIN);
  // Consumption must stop right after the negative length; the record encoded after it stays
  // unread.
  const std::size_t endOfStream = bytes.size();
  bytes += Encode({kSample[1]});
  const Outcome out = DecodeWhole(bytes, false);
  EXPECT_EQ(out.state, State::kEnded);
  EXPECT_EQ(out.taken, endOfStream);
  EXPECT_EQ(out.records, std::vector<Rec>{kSample[0]});
}

TEST(RecordStream, NameLengthBeyondTheNameFieldIsBroken) {
  // 64 is one past the 63-character name kSample shows is accepted.
  for (std::int32_t length : {64, 10000, INT_MAX}) {
    std::string bytes = Encode({kSample[0]}) + Int32(length) + std::string(100, 'x');
    const Outcome out = DecodeWhole(bytes, false);
    EXPECT_EQ(out.state, State::kBroken) << length;
    EXPECT_EQ(out.records, std::vector<Rec>{kSample[0]}) << length;
  }
}

TEST(RecordStream, InfoTextIsKeptUpToAZeroByte) {
  // The info length of 5 covers "ab\0cd", but the kept text stops at the zero byte, so "cd" is
  // dropped.
  std::string bytes = Int32(1) + "a" + Int32(1) + Int32(1) + Int32(1) + Int32(5) + std::string("ab\0cd", 5);
  const Outcome out = DecodeWhole(bytes);
  EXPECT_EQ(out.state, State::kEnded);
  ASSERT_EQ(out.records.size(), 1u);
  EXPECT_EQ(out.records[0].info, "ab");
}

TEST(RecordStream, AbsurdInfoLengthThatIsNotSentIsBroken) {
  // INT_MAX announced with only nine bytes sent ends in kBroken after Finish, and no record
  // reaches the sink.
  const std::string bytes = Int32(1) + "a" + Int32(1) + Int32(1) + Int32(1) + Int32(INT_MAX) + "only this";
  const Outcome out = DecodeWhole(bytes);
  EXPECT_EQ(out.state, State::kBroken);
  EXPECT_TRUE(out.records.empty());
}

TEST(RecordStream, SinkThatCannotStoreStopsTheStream) {
  const std::string bytes = Encode(kSample);
  // All at once (the records arrive whole) and byte by byte (cut apart).
  for (const std::size_t piece : {bytes.size(), std::size_t{1}}) {
    int offered = 0;
    // Accepts the first record and refuses the second.
    RecordStreamDecoder decoder([&offered](const StRec&, const char*, std::size_t) { return ++offered < 2; });
    std::size_t taken = 0;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      taken += decoder.Feed(bytes.data() + at, std::min(piece, bytes.size() - at));
    }
    EXPECT_EQ(decoder.state(), State::kNoMemory) << piece;
    EXPECT_EQ(offered, 2) << piece;
    // The refused second record still counts as consumed, and nothing after it is taken.
    EXPECT_EQ(taken, Boundaries(kSample)[2]) << piece;
    // Finish leaves kNoMemory as it is.
    decoder.Finish();
    EXPECT_EQ(decoder.state(), State::kNoMemory) << piece;
  }
}

TEST(RecordStream, EmptyStreams) {
  // Empty input that is closed is a clean end, a lone -1 ends without Finish, and empty input left
  // open keeps waiting.
  EXPECT_EQ(DecodeWhole("").state, State::kEnded);
  EXPECT_EQ(DecodeWhole(Int32(-1), false).state, State::kEnded);
  EXPECT_EQ(DecodeWhole("", false).state, State::kNeedMore);
}

}  // namespace
