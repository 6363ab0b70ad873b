#include "zqinttostr/zqinttostr.h"

namespace {

constexpr int kDigitStoreSize = 20;

}  // namespace

char* zq_inttostr(int value, char* buf) {
  char* out = buf;
  if (value == 0) {
    out[0] = '0';
    out[1] = '\0';
    return buf;
  }
  // The magnitude is taken unsigned so that the most negative int has one.
  unsigned int magnitude = static_cast<unsigned int>(value);
  if (value < 0) {
    *out++ = '-';
    magnitude = 0u - magnitude;
  }
  char digits[kDigitStoreSize];
  int count = 0;
  while (magnitude != 0) {
    if (count == kDigitStoreSize) return nullptr;
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  }
  while (count > 0) *out++ = digits[--count];
  *out = '\0';
  return buf;
}
