#include "requanfunc/key_value_words.h"

#include <climits>
#include <cstring>

namespace {

// The white space that atoi skips in the C locale.
bool IsAtoiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

WordSplit SplitFirstWord(std::string_view text) {
  const std::size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return WordSplit{text, text.substr(text.size()), false};
  return WordSplit{text.substr(0, blank), text.substr(blank + 1), true};
}

int ReadNumber(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size() && IsAtoiSpace(text[pos])) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  // Accumulate the magnitude in a wider type and stop growing it once it is
  // past every int, so that any number of digits saturates.
  const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
  long long magnitude = 0;
  for (; pos < text.size() && IsDigit(text[pos]); ++pos) {
    if (magnitude <= limit) magnitude = magnitude * 10 + (text[pos] - '0');
  }
  if (magnitude > limit) magnitude = limit;
  return static_cast<int>(negative ? -magnitude : magnitude);
}

bool ReadRatingPair(std::string_view text, int& ratingNum, int& ratingDen) {
  const std::size_t point = text.find('.');
  if (point == std::string_view::npos) return false;
  ratingNum = ReadNumber(text.substr(0, point));
  ratingDen = ReadNumber(text.substr(point + 1));
  return true;
}

void CopyCut(std::string_view text, char* buffer, std::size_t capacity) {
  if (capacity == 0) return;
  const std::size_t length = text.size() < capacity - 1 ? text.size() : capacity - 1;
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
}
