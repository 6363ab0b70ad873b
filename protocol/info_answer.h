// The answer that follows the status byte of a `DBinfo` request.
//
// size S (int32), then S bytes of text. The decoder is told the capacity of
// the caller's buffer (text and its zero byte) and refuses a size that does
// not fit before reading any text.
#ifndef RECDB_PROTOCOL_INFO_ANSWER_H_
#define RECDB_PROTOCOL_INFO_ANSWER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/wire_format.h"

std::string EncodeInfoAnswer(std::string_view text);

class InfoAnswerDecoder {
 public:
  enum class State {
    kNeedMore,
    kComplete,  // the whole text has arrived
    kBadSize,   // negative, or no room for the text and its zero byte
    kShort,     // the connection ended before the size or the text was whole
  };

  explicit InfoAnswerDecoder(std::size_t capacity);

  std::size_t Feed(const char* data, std::size_t size);
  void Finish();  // the connection has ended

  State state() const { return state_; }
  const std::string& text() const { return text_; }

 private:
  void OnSize(std::int32_t size);

  std::size_t capacity_;
  State state_ = State::kNeedMore;
  Int32Reader size_;
  std::size_t textLength_ = 0;
  std::string text_;
};

#endif  // RECDB_PROTOCOL_INFO_ANSWER_H_
