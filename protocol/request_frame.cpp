#include "request_frame.h"

#include <algorithm>
#include <cstring>

#include "wire_format.h"

std::string EncodeRequestFrame(std::string_view password, std::int32_t database, std::string_view request) {
  std::string frame;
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
    const char* at = data + taken;
    const std::size_t left = size - taken;
    switch (field_) {
      case Field::kPasswordLength:
      case Field::kDatabase: {
        taken += int_.Take(at, left);
        if (!int_.Complete()) break;
        const std::int32_t value = int_.Value();
        int_.Reset();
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
        break;
      }
      case Field::kPassword: {
        const std::size_t n = std::min(left, passwordLength_ - password_.size());
        password_.append(at, n);
        taken += n;
        if (password_.size() == passwordLength_) field_ = Field::kDatabase;
        break;
      }
      case Field::kRequest: {
        // The zero byte must come within kMaxRequestLength + 1 bytes.
        const std::size_t room = kMaxRequestLength + 1 - request_.size();
        const std::size_t look = std::min(left, room);
        const void* zero = std::memchr(at, '\0', look);
        if (zero != nullptr) {
          const std::size_t n = static_cast<const char*>(zero) - at;
          request_.append(at, n);
          taken += n + 1;
          state_ = State::kComplete;
        } else if (look == room) {
          taken += look;
          state_ = State::kMalformed;
        } else {
          request_.append(at, look);
          taken += look;
        }
        break;
      }
    }
  }
  return taken;
}
