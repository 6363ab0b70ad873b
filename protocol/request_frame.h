// The request frame a client sends at the start of each connection.
//
// password length (int32), password bytes, database number (int32), request
// text and its zero byte. The encoder builds one frame; the decoder is fed
// the bytes as they arrive and refuses absurd frames instead of trusting
// the lengths in them.
#ifndef RECDB_PROTOCOL_REQUEST_FRAME_H_
#define RECDB_PROTOCOL_REQUEST_FRAME_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/wire_format.h"

std::string EncodeRequestFrame(std::string_view password, std::int32_t database, std::string_view request);

class RequestFrameDecoder {
 public:
  enum class State {
    kNeedMore,   // feed more bytes
    kComplete,   // the whole frame has arrived; extra bytes were not taken
    kMalformed,  // a length or the text breaks the frame's limits
  };

  // Takes bytes up to the end of the frame; returns how many it took.
  std::size_t Feed(const char* data, std::size_t size);

  State state() const { return state_; }
  const std::string& password() const { return password_; }
  std::int32_t database() const { return database_; }
  // The request text without its zero byte (at most 255 characters).
  const std::string& request() const { return request_; }

 private:
  enum class Field { kPasswordLength, kPassword, kDatabase, kRequest };

  // Each takes what it can of the field at hand and returns the count.
  std::size_t TakePassword(const char* data, std::size_t size);
  std::size_t TakeRequest(const char* data, std::size_t size);
  // Acts on a whole length or database number.
  void OnInt(std::int32_t value);

  State state_ = State::kNeedMore;
  Field field_ = Field::kPasswordLength;
  Int32Reader int_;
  std::size_t passwordLength_ = 0;
  std::string password_;
  std::int32_t database_ = 0;
  std::string request_;
};

#endif  // RECDB_PROTOCOL_REQUEST_FRAME_H_
