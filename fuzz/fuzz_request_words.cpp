// Any line of up to 255 bytes through every word reader of a request: the
// readers never write into the line, never leave a name unterminated and
// never read outside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "criteria.h"
#include "listing_options.h"
#include "record_values.h"
#include "request_line.h"
#include "strec.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

bool NameTerminated(const StRec& rec) { return std::memchr(rec.name, '\0', sizeof rec.name) != nullptr; }

bool Within(const char* p, const char* line) { return p >= line && p <= line + std::strlen(line); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kRequestLineSize - 1) return 0;
  char line[kRequestLineSize];
  std::memcpy(line, data, size);
  line[size] = '\0';

  Require(NormalizeRequest(line) == 0);
  Require(std::strstr(line, "  ") == nullptr && line[0] != ' ');
  char before[kRequestLineSize];
  std::memcpy(before, line, sizeof line);

  int type = -1;
  char* rest = GetRT(line, type);
  Require(rest != nullptr && Within(rest, line) && type >= 0 && type <= 13);

  StRec low;
  StRec high;
  Require(GetCrit(rest, low, high) == 0);
  Require(NameTerminated(low) && NameTerminated(high));

  StRec rec;
  Require(GetValue(rest, rec) == 0);
  Require(NameTerminated(rec));

  unsigned char fields = 0;
  unsigned char sort = 0;
  char* afterFields = GetFields(rest, fields, sort);
  Require(afterFields != nullptr && Within(afterFields, line));
  Require((fields & 0xF0) == 0 && (sort & 0xF0) == 0);
  char fileName[kFileNameSize];
  char* afterName = GetFileName(afterFields, fileName, sizeof fileName);
  if (afterName != nullptr) {
    Require(Within(afterName, line) && std::strlen(fileName) < sizeof fileName);
    unsigned char printType = 7;
    char* afterType = GetPrintType(afterName, printType);
    Require(afterType != nullptr && Within(afterType, line) && printType <= 1);
  }

  Require(std::memcmp(before, line, sizeof line) == 0);
  return 0;
}
