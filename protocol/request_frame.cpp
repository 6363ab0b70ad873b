#include "request_frame.h"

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

std::size_t RequestFrameDecoder::Feed(const char*, std::size_t) {  // placeholder
  state_ = State::kMalformed;
  return 0;
}
