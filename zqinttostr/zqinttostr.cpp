#include "zqinttostr.h"

char* zq_inttostr(int value, char* buf) {
  static_cast<void>(value);
  buf[0] = '\0';
  return buf;  // placeholder until the conversion lands
}
