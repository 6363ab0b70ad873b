/*
 * Converts an int32 to and from four little-endian bytes through a uint32, so a negative keeps its
 * two's-complement bits: -1 is written as four 0xFF bytes and read back as -1.
 */
#include "protocol/wire_format.h"

void AppendInt32(std::string& out, std::int32_t value) {
  // One append of four bytes: a large answer holds millions of these.
  const auto bits = static_cast<std::uint32_t>(value);
  const char bytes[4] = {static_cast<char>(bits & 0xFF), static_cast<char>((bits >> 8) & 0xFF),
                         static_cast<char>((bits >> 16) & 0xFF), static_cast<char>((bits >> 24) & 0xFF)};
  out.append(bytes, sizeof bytes);
}

std::int32_t DecodeInt32(const unsigned char* bytes) {
  const std::uint32_t bits = static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
                             (static_cast<std::uint32_t>(bytes[2]) << 16) |
                             (static_cast<std::uint32_t>(bytes[3]) << 24);
  return static_cast<std::int32_t>(bits);
}
