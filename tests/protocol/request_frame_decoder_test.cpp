// The server's frame reader, fed from byte strings: whole, split anywhere,
// cut anywhere, with absurd lengths and with bytes after the frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "protocol/request_frame.h"
#include "protocol/wire_format.h"

namespace {

using State = RequestFrameDecoder::State;

std::string Int32Bytes(std::int32_t value) {
  std::string out;
  AppendInt32(out, value);
  return out;
}

// Final state plus the total Feed reported as consumed.
struct Fed {
  State state;
  std::size_t taken;
};

// piece must be nonzero, or at never moves; the last piece is shorter when the length is not a
// multiple.
Fed FeedInPieces(RequestFrameDecoder& decoder, const std::string& bytes, std::size_t piece) {
  std::size_t taken = 0;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    const std::size_t n = std::min(piece, bytes.size() - at);
    taken += decoder.Feed(bytes.data() + at, n);
  }
  return {decoder.state(), taken};
}

// Password "secret", database 12 and a request text, shared by the tests below.
const std::string kFrame = EncodeRequestFrame("secret", 12, "select name=a* group=1-3 end");

TEST(RequestFrameDecoder, ReadsAWholeFrame) {
  RequestFrameDecoder decoder;
  // A whole frame is consumed to its last byte.
  EXPECT_EQ(decoder.Feed(kFrame.data(), kFrame.size()), kFrame.size());
  ASSERT_EQ(decoder.state(), State::kComplete);
  EXPECT_EQ(decoder.password(), "secret");
  EXPECT_EQ(decoder.database(), 12);
  EXPECT_EQ(decoder.request(), "select name=a* group=1-3 end");
}

TEST(RequestFrameDecoder, ReadsEmptyPasswordNegativeDatabaseAndEmptyText) {
  const std::string frame = EncodeRequestFrame("", -5, "");
  // Nine bytes: a zero password length, four database bytes and the single zero byte ending the
  // empty text.
  ASSERT_EQ(frame.size(), 9u);
  RequestFrameDecoder decoder;
  EXPECT_EQ(decoder.Feed(frame.data(), frame.size()), frame.size());
  ASSERT_EQ(decoder.state(), State::kComplete);
  EXPECT_EQ(decoder.password(), "");
  EXPECT_EQ(decoder.database(), -5);
  EXPECT_EQ(decoder.request(), "");
}

TEST(RequestFrameDecoder, EverySplitGivesTheSameFrame) {
  // Splits at 0 and at the full length include an empty Feed.
  for (std::size_t split = 0; split <= kFrame.size(); ++split) {
    RequestFrameDecoder decoder;
    const std::size_t first = decoder.Feed(kFrame.data(), split);
    const std::size_t second = decoder.Feed(kFrame.data() + split, kFrame.size() - split);
    ASSERT_EQ(first + second, kFrame.size()) << "split at " << split;
    ASSERT_EQ(decoder.state(), State::kComplete) << "split at " << split;
    EXPECT_EQ(decoder.password(), "secret");
    EXPECT_EQ(decoder.database(), 12);
    EXPECT_EQ(decoder.request(), "select name=a* group=1-3 end");
  }
  RequestFrameDecoder byteByByte;
  EXPECT_EQ(FeedInPieces(byteByByte, kFrame, 1).state, State::kComplete);
  EXPECT_EQ(byteByByte.request(), "select name=a* group=1-3 end");
}

TEST(RequestFrameDecoder, EveryTruncationLeavesItWaiting) {
  // Every strict prefix is consumed whole and only waits, so the decoder never completes early.
  for (std::size_t cut = 0; cut < kFrame.size(); ++cut) {
    RequestFrameDecoder decoder;
    EXPECT_EQ(decoder.Feed(kFrame.data(), cut), cut) << "cut at " << cut;
    EXPECT_EQ(decoder.state(), State::kNeedMore) << "cut at " << cut;
  }
}

TEST(RequestFrameDecoder, LeavesBytesAfterTheFrame) {
  // The trailing bytes begin like another field and hold a zero byte, so stopping must come from
  // the frame's end, not from what follows.
  const std::string withGarbage = kFrame + std::string("\x05garbage\0more", 13);
  RequestFrameDecoder decoder;
  EXPECT_EQ(decoder.Feed(withGarbage.data(), withGarbage.size()), kFrame.size());
  EXPECT_EQ(decoder.state(), State::kComplete);
  // Once complete, the decoder takes no further bytes.
  EXPECT_EQ(decoder.Feed("x", 1), 0u);
  EXPECT_EQ(decoder.request(), "select name=a* group=1-3 end");
}

TEST(RequestFrameDecoder, RefusesAbsurdFrames) {
  const std::string text255(255, 'a');
  const std::string text256(256, 'a');
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"password length -1", Int32Bytes(-1) + Int32Bytes(0) + std::string("x\0", 2)},
      {"password length 2^31-1", Int32Bytes(2147483647) + "abc"},
      {"password length -2^31", Int32Bytes(-2147483647 - 1)},
      {"password length 512", Int32Bytes(512) + std::string(512, 'p') + Int32Bytes(0) + std::string("x\0", 2)},
      {"no zero byte within 256", Int32Bytes(0) + Int32Bytes(0) + text256 + std::string("\0", 1)},
      {"no zero byte at all", Int32Bytes(3) + "pwd" + Int32Bytes(1) + std::string(1000, 'z')},
  };
  // Covers negative and huge password lengths that must be refused from the length alone without
  // waiting for bytes, a password one field too long, and request text with no zero byte within
  // the allowed span.
  for (const Case& c : cases) {
    // Whole, one-byte and seven-byte pieces check that the refusal does not depend on where reads
    // split.
    for (std::size_t piece : {c.bytes.size(), std::size_t{1}, std::size_t{7}}) {
      RequestFrameDecoder decoder;
      EXPECT_EQ(FeedInPieces(decoder, c.bytes, piece).state, State::kMalformed) << c.what << ", pieces of " << piece;
      // Once malformed, Feed consumes nothing.
      EXPECT_EQ(decoder.Feed("\0\0\0\0", 4), 0u) << c.what;
    }
  }
}

// Pieces of three bytes make the longest password and request straddle piece edges.
TEST(RequestFrameDecoder, TakesTheLongestLegalFields) {
  const std::string password(kMaxPasswordLength, 'p');
  const std::string text(kMaxRequestLength, 't');
  const std::string frame = EncodeRequestFrame(password, 7, text);
  RequestFrameDecoder decoder;
  EXPECT_EQ(FeedInPieces(decoder, frame, 3).state, State::kComplete);
  EXPECT_EQ(decoder.password(), password);
  EXPECT_EQ(decoder.request(), text);
}

}  // namespace
