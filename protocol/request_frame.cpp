/*
 * Builds a request frame and decodes one from bytes fed in pieces. Feed routes each run of bytes
 * by field_: integers go through int_ to OnInt, which moves from the password length to the
 * password and from the database number to the request, while TakePassword and TakeRequest copy
 * their fields; decoding stops at kComplete or kMalformed.
 */
#include "protocol/request_frame.h"

#include <algorithm>
#include <cstring>

#include "protocol/wire_format.h"

std::string EncodeRequestFrame(std::string_view password, std::int32_t database, std::string_view request) {
  std::string frame;
  // Four bytes each for the password length and the database number, plus the zero byte that ends
  // the request.
  frame.reserve(4 + password.size() + 4 + request.size() + 1);
  AppendInt32(frame, static_cast<std::int32_t>(password.size()));
  frame.append(password);
  AppendInt32(frame, database);
  frame.append(request);
  frame.push_back('\0');
  return frame;
}

std::size_t RequestFrameDecoder::Feed(const char* data, std::size_t size) {
  std::size_t taken = 0;
  while (state_ == State::kNeedMore && taken < size) {
    const char* rest = data + taken;
    const std::size_t left = size - taken;
    switch (field_) {
      case Field::kPassword:
        taken += TakePassword(rest, left);
        break;
      case Field::kRequest:
        taken += TakeRequest(rest, left);
        break;
      default:
        taken += int_.TakeThen(rest, left, [this](std::int32_t value) { OnInt(value); });
        break;
    }
  }
  return taken;
}

void RequestFrameDecoder::OnInt(std::int32_t value) {
  if (field_ == Field::kDatabase) {
    database_ = value;
    field_ = Field::kRequest;
  } else if (value < 0 || value > kMaxPasswordLength) {
    state_ = State::kMalformed;
  } else {
    passwordLength_ = static_cast<std::size_t>(value);
    password_.reserve(passwordLength_);
    field_ = passwordLength_ == 0 ? Field::kDatabase : Field::kPassword;
  }
}

std::size_t RequestFrameDecoder::TakePassword(const char* data, std::size_t size) {
  const std::size_t n = std::min(size, passwordLength_ - password_.size());
  password_.append(data, n);
  if (password_.size() == passwordLength_) field_ = Field::kDatabase;
  return n;
}

// The zero byte must come within kMaxRequestLength + 1 bytes.
std::size_t RequestFrameDecoder::TakeRequest(const char* data, std::size_t size) {
  const std::size_t room = kMaxRequestLength + 1 - request_.size();
  const std::size_t look = std::min(size, room);
  const void* zero = std::memchr(data, '\0', look);
  if (zero != nullptr) {
    const auto n = static_cast<std::size_t>(static_cast<const char*>(zero) - data);
    request_.append(data, n);
    state_ = State::kComplete;
    // The zero byte is taken but not stored; bytes after it stay with the caller.
    return n + 1;
  }
  // With an empty request_, room is 256: 256 bytes with no zero among them exceed the
  // 255-character limit and the frame is malformed.
  if (look == room) {
    state_ = State::kMalformed;
  } else {
    request_.append(data, look);
  }
  return look;
}
