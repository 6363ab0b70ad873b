// A lying info length must not make the decoder reserve what was only
// announced: the largest single allocation stays near what really arrived.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>

#include "protocol/record_stream.h"
#include "protocol/wire_format.h"
#include "tests/support/replaced_allocator.h"

namespace {

std::size_t largestAllocation = 0;

bool NoteLargest(std::size_t size) {
  if (size > largestAllocation) largestAllocation = size;
  return true;
}

TEST(RecordStreamMemory, AnnouncedInfoLengthIsNotReservedUpFront) {
  std::string bytes;
  AppendInt32(bytes, 1);
  bytes += "a";
  for (int value : {1, 1, 1, INT_MAX}) AppendInt32(bytes, value);
  bytes += std::string(1000, 'i');

  int records = 0;
  RecordStreamDecoder decoder([&records](const StRec&, const char*, std::size_t) { return ++records > 0; });
  largestAllocation = 0;
  replaced_allocator::SetGate(NoteLargest);
  for (std::size_t i = 0; i < bytes.size(); i += 7) decoder.Feed(bytes.data() + i, std::min<std::size_t>(7, bytes.size() - i));
  decoder.Finish();
  replaced_allocator::SetGate(nullptr);
  EXPECT_EQ(decoder.state(), RecordStreamDecoder::State::kBroken);
  EXPECT_EQ(records, 0);
  EXPECT_GT(largestAllocation, 0u);  // the gate saw the info bytes being kept
  EXPECT_LT(largestAllocation, 64u * 1024);
}

}  // namespace
