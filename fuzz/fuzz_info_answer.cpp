// Any bytes as the answer to a `DBinfo` request, fed in pieces whose size
// the first byte chooses. The decoder's end state is checked against the
// size field read plainly: a size that does not fit the caller's buffer is
// refused before any text is taken, a complete answer holds exactly the
// announced bytes and takes nothing beyond them, anything shorter is short.
// A complete text goes once more through the encoder and back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "protocol/info_answer.h"
#include "protocol/wire_format.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

constexpr std::size_t kCapacity = 260;

using State = InfoAnswerDecoder::State;

struct Outcome {
  State state;
  std::size_t taken;
};

Outcome Decode(InfoAnswerDecoder& decoder, std::string_view bytes, std::size_t piece) {
  std::size_t taken = 0;
  State previous = decoder.state();
  while (taken < bytes.size() && decoder.state() == State::kNeedMore) {
    const std::size_t chunk = bytes.size() - taken < piece ? bytes.size() - taken : piece;
    const std::size_t took = decoder.Feed(bytes.data() + taken, chunk);
    Require(took <= chunk);
    // Only a finished answer leaves bytes of a piece untaken.
    if (took < chunk) Require(decoder.state() != State::kNeedMore);
    taken += took;
    // Once out of kNeedMore the decoder never changes its mind.
    Require(previous == State::kNeedMore || decoder.state() == previous);
    previous = decoder.state();
    Require(decoder.text().size() < kCapacity);
  }
  const State beforeFinish = decoder.state();
  decoder.Finish();
  Require(beforeFinish == State::kNeedMore ? decoder.state() == State::kShort : decoder.state() == beforeFinish);
  // Feeding after the end changes nothing.
  Require(decoder.Feed("x", 1) == 0 && decoder.state() != State::kNeedMore);
  return {decoder.state(), taken};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 16;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  InfoAnswerDecoder decoder(kCapacity);
  const Outcome outcome = Decode(decoder, bytes, piece);

  if (bytes.size() < 4) {
    Require(outcome.state == State::kShort && decoder.text().empty());
    return 0;
  }
  const std::int32_t announced = DecodeInt32(reinterpret_cast<const unsigned char*>(bytes.data()));
  if (announced < 0 || static_cast<std::size_t>(announced) >= kCapacity) {
    Require(outcome.state == State::kBadSize && outcome.taken == 4 && decoder.text().empty());
    return 0;
  }
  const std::size_t length = static_cast<std::size_t>(announced);
  if (bytes.size() - 4 < length) {
    Require(outcome.state == State::kShort);
    return 0;
  }
  Require(outcome.state == State::kComplete && outcome.taken == 4 + length);
  Require(decoder.text() == bytes.substr(4, length));

  const std::string encoded = EncodeInfoAnswer(decoder.text());
  InfoAnswerDecoder again(kCapacity);
  Require(again.Feed(encoded.data(), encoded.size()) == encoded.size());
  Require(again.state() == State::kComplete && again.text() == decoder.text());
  return 0;
}
