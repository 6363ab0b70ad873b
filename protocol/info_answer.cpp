#include "info_answer.h"

#include "wire_format.h"

std::string EncodeInfoAnswer(std::string_view text) {
  std::string out;
  AppendInt32(out, static_cast<std::int32_t>(text.size()));
  out.append(text);
  return out;
}

InfoAnswerDecoder::InfoAnswerDecoder(std::size_t capacity) : capacity_(capacity) {}

std::size_t InfoAnswerDecoder::Feed(const char*, std::size_t) {  // placeholder
  state_ = State::kShort;
  return 0;
}

void InfoAnswerDecoder::Finish() {
  if (state_ == State::kNeedMore) state_ = State::kShort;
}
