// Any bytes as the engine's binary copy of a scan, cut into messages whose
// size the first byte chooses, each in a buffer of exactly its size so a
// read past a message is caught. Every row given must lie inside its
// message with a name of at most 63 bytes and no zero byte in its texts;
// after the end mark or a broken stream nothing more is given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "server/store/postgres/copy_rows.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

bool Inside(const char* bytes, std::size_t size, const std::vector<char>& message) {
  return size == 0 || (bytes >= message.data() && bytes + size <= message.data() + message.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = data[0] % 64 + 1;
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  std::size_t left = size - 1;
  CopyRowDecoder decoder;
  CopyRowDecoder::Step step = CopyRowDecoder::Step::kNeedMore;
  while (left > 0 && step == CopyRowDecoder::Step::kNeedMore) {
    const std::size_t take = left < piece ? left : piece;
    const std::vector<char> message(bytes, bytes + take);
    bytes += take;
    left -= take;
    decoder.Feed(message.data(), message.size());
    StRecView row;
    while ((step = decoder.Next(row)) == CopyRowDecoder::Step::kRow) {
      Require(row.nameLength <= 63 && Inside(row.name, row.nameLength, message));
      Require(std::memchr(row.name, '\0', row.nameLength) == nullptr);
      if (row.info != nullptr) {
        Require(Inside(row.info, row.infoLength, message));
        Require(std::memchr(row.info, '\0', row.infoLength) == nullptr);
      }
    }
  }
  if (step == CopyRowDecoder::Step::kEnd || step == CopyRowDecoder::Step::kBroken) {
    StRecView row;
    Require(decoder.Next(row) != CopyRowDecoder::Step::kRow);
  }
  return 0;
}
