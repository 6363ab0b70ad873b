// A lying info length must not make the decoder reserve what was only
// announced: the largest single allocation stays near what really arrived.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <new>
#include <string>

#include "record_stream.h"
#include "wire_format.h"

namespace {
std::size_t largestAllocation = 0;
}  // namespace

void* operator new(std::size_t size) {
  if (size > largestAllocation) largestAllocation = size;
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

TEST(RecordStreamMemory, AnnouncedInfoLengthIsNotReservedUpFront) {
  std::string bytes;
  AppendInt32(bytes, 1);
  bytes += "a";
  for (int value : {1, 1, 1, INT_MAX}) AppendInt32(bytes, value);
  bytes += std::string(1000, 'i');

  int records = 0;
  RecordStreamDecoder decoder([&records](StRec&&) { return ++records > 0; });
  largestAllocation = 0;
  for (std::size_t i = 0; i < bytes.size(); i += 7) decoder.Feed(bytes.data() + i, std::min<std::size_t>(7, bytes.size() - i));
  decoder.Finish();
  EXPECT_EQ(decoder.state(), RecordStreamDecoder::State::kBroken);
  EXPECT_EQ(records, 0);
  EXPECT_LT(largestAllocation, 64u * 1024);
}

}  // namespace
