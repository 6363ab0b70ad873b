// The DBinfo answer decoder, fed from byte strings in every split.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "protocol/info_answer.h"
#include "protocol/wire_format.h"

namespace {

using State = InfoAnswerDecoder::State;
// Decoder capacity shared by every case here: a size N is accepted only when N plus one
// terminating zero byte fits, so 259 is the largest size this capacity takes and 260 is the first
// it refuses.
constexpr std::size_t kCapacity = 260;

// Builds the four bytes of a size field with the same AppendInt32 the encoder uses, so the tests
// stay in step with the wire format.
std::string Int32(std::int32_t value) {
  std::string out;
  AppendInt32(out, value);
  return out;
}

// One announced size and the state the decoder must reach once it has read that size.
struct SizeCase {
  std::int32_t size;
  State state;
};

class InfoAnswerSize : public ::testing::TestWithParam<SizeCase> {};

// The size is judged as soon as its four bytes are in: no text is read
// for a refused size.
TEST_P(InfoAnswerSize, IsJudgedBeforeAnyText) {
  const SizeCase c = GetParam();
  // Real text is built only for sizes from 1 to 999, so negative and huge sizes get none and
  // INT_MAX never asks for a two-gigabyte string; size 260 still gets 260 bytes, which the decoder
  // must leave unread.
  const std::string text(c.size > 0 && c.size < 1000 ? c.size : 0, 't');
  // The trailing "extra" checks that the decoder stops at the end of the answer instead of taking
  // the bytes that follow it.
  const std::string bytes = Int32(c.size) + text + "extra";
  InfoAnswerDecoder decoder(kCapacity);
  const std::size_t taken = decoder.Feed(bytes.data(), bytes.size());
  EXPECT_EQ(decoder.state(), c.state);
  // A complete answer consumes the size and its text, e.g. 4 + 5 = 9 for size 5, while a refused
  // size consumes only its own four bytes.
  if (c.state == State::kComplete) {
    EXPECT_EQ(taken, 4 + text.size());
    EXPECT_EQ(decoder.text(), text);
  } else {
    EXPECT_EQ(taken, 4u);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, InfoAnswerSize,
                         ::testing::Values(SizeCase{0, State::kComplete}, SizeCase{5, State::kComplete},
                                           SizeCase{259, State::kComplete}, SizeCase{260, State::kBadSize},
                                           SizeCase{-1, State::kBadSize}, SizeCase{INT_MIN, State::kBadSize},
                                           SizeCase{INT_MAX, State::kBadSize}));

TEST(InfoAnswer, EverySplitGivesTheWholeText) {
  const std::string text = "five!";
  const std::string bytes = EncodeInfoAnswer(text);
  // The cut runs from 0 to the full length, so one of the two Feed calls gets zero bytes, which
  // must change nothing.
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    InfoAnswerDecoder decoder(kCapacity);
    std::size_t taken = decoder.Feed(bytes.data(), cut);
    taken += decoder.Feed(bytes.data() + cut, bytes.size() - cut);
    // Finish after a complete answer must keep kComplete.
    decoder.Finish();
    EXPECT_EQ(decoder.state(), State::kComplete) << "cut at " << cut;
    EXPECT_EQ(decoder.text(), text) << "cut at " << cut;
    EXPECT_EQ(taken, bytes.size());
  }
  InfoAnswerDecoder decoder(kCapacity);
  // Without any Finish, byte-by-byte feeding still completes, so completion comes with the last
  // text byte.
  for (char byte : bytes) decoder.Feed(&byte, 1);
  EXPECT_EQ(decoder.state(), State::kComplete);
  EXPECT_EQ(decoder.text(), text);
}

TEST(InfoAnswer, EndingInsideTheSizeOrTheTextIsShort) {
  const std::string bytes = EncodeInfoAnswer(std::string(100, 'x'));
  // Every strict prefix, the empty one included; the 100-byte text makes the cuts land both in the
  // four size bytes and inside the text.
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    InfoAnswerDecoder decoder(kCapacity);
    decoder.Feed(bytes.data(), length);
    // Without Finish a prefix only waits; Finish then turns waiting into kShort.
    EXPECT_EQ(decoder.state(), State::kNeedMore) << length;
    decoder.Finish();
    EXPECT_EQ(decoder.state(), State::kShort) << length;
  }
}

// "abc" needs capacity 4, not 3, because room is kept for the terminating zero byte.
TEST(InfoAnswer, CapacityCountsTheZeroByte) {
  const std::string bytes = EncodeInfoAnswer("abc");
  InfoAnswerDecoder tooSmall(3);
  tooSmall.Feed(bytes.data(), bytes.size());
  EXPECT_EQ(tooSmall.state(), State::kBadSize);
  InfoAnswerDecoder justRight(4);
  justRight.Feed(bytes.data(), bytes.size());
  EXPECT_EQ(justRight.state(), State::kComplete);
}

}  // namespace
