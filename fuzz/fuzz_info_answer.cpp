// Any bytes as the answer to a `DBinfo` request, fed in pieces whose size
// the first byte chooses: the text never outgrows the caller's buffer and a
// complete answer holds exactly the announced bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "info_answer.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

constexpr std::size_t kCapacity = 260;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 16;
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  std::size_t remaining = size - 1;

  InfoAnswerDecoder decoder(kCapacity);
  std::size_t fed = 0;
  while (remaining > 0 && decoder.state() == InfoAnswerDecoder::State::kNeedMore) {
    const std::size_t chunk = remaining < piece ? remaining : piece;
    const std::size_t taken = decoder.Feed(bytes + fed, chunk);
    Require(taken <= chunk);
    fed += taken;
    remaining -= chunk;
    if (taken < chunk) break;
  }
  decoder.Finish();
  Require(decoder.state() != InfoAnswerDecoder::State::kNeedMore);
  Require(decoder.text().size() < kCapacity);
  if (decoder.state() == InfoAnswerDecoder::State::kComplete) {
    Require(fed == 4 + decoder.text().size());
    Require(std::memcmp(bytes + 4, decoder.text().data(), decoder.text().size()) == 0);
  }
  return 0;
}
