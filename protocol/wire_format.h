// Byte-level conventions shared by the client and the server.
//
// Every integer on the wire is a 4-byte two's-complement value in
// little-endian order. Nothing here touches a socket: encoders append to a
// string, decoders are fed bytes, so each split and truncation can be tested
// from byte strings.
#ifndef RECDB_PROTOCOL_WIRE_FORMAT_H_
#define RECDB_PROTOCOL_WIRE_FORMAT_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

constexpr const char* kServerHost = "127.0.0.1";
constexpr int kServerPort = 5555;

// Status byte that opens every answer.
constexpr unsigned char kStatusOk = 0;
constexpr unsigned char kStatusPasswordRefused = 'p';
constexpr unsigned char kStatusRefused = 1;  // any other refusal

constexpr int kMaxPasswordLength = 511;
constexpr int kMaxRequestLength = 255;

void AppendInt32(std::string& out, std::int32_t value);
std::int32_t DecodeInt32(const unsigned char* bytes);

// Gathers the four bytes of one integer, which may arrive in pieces.
class Int32Reader {
 public:
  // Takes the bytes still missing from the front of `data`; returns how
  // many it took.
  std::size_t Take(const char* data, std::size_t size) {
    const std::size_t n = std::min(sizeof bytes_ - filled_, size);
    std::memcpy(bytes_ + filled_, data, n);
    filled_ += n;
    return n;
  }
  // Take, and once the integer is whole, Reset and `onValue(value)`.
  template <typename OnValue>
  std::size_t TakeThen(const char* data, std::size_t size, OnValue&& onValue) {
    const std::size_t n = Take(data, size);
    if (Complete()) {
      const std::int32_t value = Value();
      Reset();
      onValue(value);
    }
    return n;
  }
  bool Complete() const { return filled_ == sizeof bytes_; }
  bool Empty() const { return filled_ == 0; }
  // The integer, once complete.
  std::int32_t Value() const { return DecodeInt32(bytes_); }
  // Starts over for the next integer.
  void Reset() { filled_ = 0; }

 private:
  unsigned char bytes_[4] = {};
  std::size_t filled_ = 0;
};

#endif  // RECDB_PROTOCOL_WIRE_FORMAT_H_
