/*
 * Encodes an info answer as an int32 size then the text, and decodes one fed in pieces: Feed
 * gathers the size through an Int32Reader, OnSize accepts or refuses it, then text is appended up
 * to that length, and Finish marks an unfinished decode kShort.
 */
#include "protocol/info_answer.h"

#include <algorithm>

#include "protocol/wire_format.h"

std::string EncodeInfoAnswer(std::string_view text) {
  std::string out;
  AppendInt32(out, static_cast<std::int32_t>(text.size()));
  out.append(text);
  return out;
}

InfoAnswerDecoder::InfoAnswerDecoder(std::size_t capacity) : capacity_(capacity) {}

std::size_t InfoAnswerDecoder::Feed(const char* data, std::size_t size) {
  std::size_t taken = 0;
  if (size == 0) return 0;
  if (state_ == State::kNeedMore && !size_.Complete()) {
    taken += size_.Take(data, size);
    if (size_.Complete()) OnSize(size_.Value());
  }
  if (state_ == State::kNeedMore && taken < size) {
    const std::size_t n = std::min(textLength_ - text_.size(), size - taken);
    text_.append(data + taken, n);
    taken += n;
    if (text_.size() == textLength_) state_ = State::kComplete;
  }
  return taken;
}

void InfoAnswerDecoder::Finish() {
  if (state_ == State::kNeedMore) state_ = State::kShort;
}

// The size is judged before any text is read: the text and its zero byte
// must fit the caller's buffer.
void InfoAnswerDecoder::OnSize(std::int32_t size) {
  // With capacity 16, size 15 passes (15 + 1 = 16) and 16 is refused; widening to 64 bits keeps
  // size + 1 from wrapping.
  if (size < 0 || static_cast<std::uint64_t>(size) + 1 > capacity_) {
    state_ = State::kBadSize;
    return;
  }
  textLength_ = static_cast<std::size_t>(size);
  text_.reserve(textLength_);
  if (textLength_ == 0) state_ = State::kComplete;
}
