// Any line of up to 255 bytes through every word reader of a request.
//
// Normalising is idempotent and keeps every other character in order; the
// request word gets the code of its table entry; the readers never write
// into the line, never leave a name or file name unterminated or longer
// than its field, never hand back a position outside the line, and take
// nothing from a key that is not in the line. A record read from the line
// survives the record stream's encoder and decoder unchanged, and reading
// into a record that already holds an info text releases it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "protocol/record_stream.h"
#include "requanfunc/criteria.h"
#include "requanfunc/listing_options.h"
#include "requanfunc/record_values.h"
#include "requanfunc/request_line.h"
#include "strec/strec.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

bool NameTerminated(const StRec& rec) { return std::memchr(rec.name, '\0', sizeof rec.name) != nullptr; }

bool Within(const char* p, const char* line) { return p >= line && p <= line + std::strlen(line); }

// A position a reader hands on starts a word: the line's end, or just
// after a blank.
bool AtWordStart(const char* p, const char* line) { return *p == '\0' || (p > line && p[-1] == ' '); }

bool Contains(const char* line, const char* text) { return std::strstr(line, text) != nullptr; }

std::string WithoutBlanks(const char* text) {
  std::string out;
  for (; *text != '\0'; ++text) {
    if (*text != ' ') out.push_back(*text);
  }
  return out;
}

int CodeOfWord(const char* line) {
  const std::string_view word(line, std::strcspn(line, " "));
  for (const RequestWord& request : kRequestWords) {
    if (request.word == word) return request.type;
  }
  return kRtOther;
}

void CheckNormalized(const std::uint8_t* data, std::size_t size, char* line) {
  std::string raw(reinterpret_cast<const char*>(data), size);
  raw.resize(std::strlen(raw.c_str()));  // as a C string holds it
  Require(NormalizeRequest(line) == 0);
  Require(line[0] != ' ' && std::strstr(line, "  ") == nullptr);
  Require(WithoutBlanks(line) == WithoutBlanks(raw.c_str()));
  std::string again(line);
  Require(NormalizeRequest(again.data()) == 0 && std::strcmp(again.c_str(), line) == 0);
}

void CheckCriteria(char* rest, const char* line) {
  StRec low;
  StRec high;
  Require(GetCrit(rest, low, high) == 0);
  Require(NameTerminated(low) && NameTerminated(high));
  if (!Contains(line, "name=")) Require(low.name[0] == '\0' && high.name[0] == '\0');
  if (!Contains(line, "group=")) Require(low.group < 0);
  if (!Contains(line, "rating=")) Require(low.ratingDen == -1 && high.ratingDen == -1);
}

bool SameRecord(const StRec& a, const StRec& b) {
  if (std::strcmp(a.name, b.name) != 0 || a.group != b.group || a.ratingNum != b.ratingNum ||
      a.ratingDen != b.ratingDen) {
    return false;
  }
  if (a.info == nullptr || b.info == nullptr) return a.info == b.info;
  return std::strcmp(a.info, b.info) == 0;
}

void CheckRecordRoundTrip(const StRec& rec) {
  std::string encoded;
  AppendRecord(encoded, rec);
  AppendStreamEnd(encoded);
  StRec decoded;
  int records = 0;
  RecordStreamDecoder decoder([&](const StRec& fields, const char* info, std::size_t length) {
    decoded = fields;
    ++records;
    return decoded.TrySetInfo(info, length);
  });
  Require(decoder.Feed(encoded.data(), encoded.size()) == encoded.size());
  Require(decoder.state() == RecordStreamDecoder::State::kEnded && records == 1);
  Require(SameRecord(rec, decoded));
}

void CheckRecordValues(char* rest, const char* line) {
  StRec rec;
  rec.SetInfo("held before");
  Require(GetValue(rest, rec) == 0);
  Require(NameTerminated(rec));
  if (rec.name[0] != '\0') Require(Contains(line, rec.name));
  if (!Contains(line, "info=")) Require(rec.info == nullptr);
  if (rec.info != nullptr && rec.info[0] != '\0') Require(Contains(line, rec.info));
  CheckRecordRoundTrip(rec);

  StRec again(rec);
  Require(GetValue(rest, again) == 0 && SameRecord(rec, again));
}

// A file name word against a buffer of exactly `capacity` bytes.
void CheckFileName(char* text, const char* line, std::size_t capacity) {
  std::unique_ptr<char[]> fileName(new char[capacity]);
  std::memset(fileName.get(), 'x', capacity);
  char* after = GetFileName(text, fileName.get(), capacity);
  Require(std::memchr(fileName.get(), '\0', capacity) != nullptr);
  const std::size_t length = std::strlen(fileName.get());
  Require(std::strncmp(text, fileName.get(), length) == 0);
  if (after == nullptr) {
    Require(fileName[0] == '\0' && std::strcspn(text, " ") >= capacity);
    return;
  }
  Require(Within(after, line) && AtWordStart(after, line));
  unsigned char printType = 7;
  char* afterType = GetPrintType(after, printType);
  Require(afterType != nullptr && Within(afterType, line) && AtWordStart(afterType, line));
  Require(printType == kPrintText || (printType == kPrintHtml && std::strncmp(after, "HTML", 4) == 0));
}

void CheckListingOptions(char* rest, const char* line) {
  unsigned char fields = 0;
  unsigned char sort = 0;
  char* afterFields = GetFields(rest, fields, sort);
  Require(afterFields != nullptr && Within(afterFields, line) && AtWordStart(afterFields, line));
  const unsigned char both = fields | sort;
  Require((both & 0xF0) == 0);
  const char* const kFieldWords[] = {"name", "group", "rating", "info"};
  for (int bit = 0; bit < 4; ++bit) {
    if (both & (1u << bit)) Require(Contains(line, kFieldWords[bit]));
  }
  CheckFileName(afterFields, line, kFileNameSize);
  CheckFileName(afterFields, line, 8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kRequestLineSize - 1) return 0;
  char line[kRequestLineSize];
  std::memcpy(line, data, size);
  line[size] = '\0';

  CheckNormalized(data, size, line);
  char before[kRequestLineSize];
  std::memcpy(before, line, sizeof line);

  int type = -1;
  char* rest = GetRT(line, type);
  Require(rest != nullptr && Within(rest, line) && AtWordStart(rest, line));
  Require(type == CodeOfWord(line));
  Require(rest == line + std::strlen(line) || rest == line + std::strcspn(line, " ") + 1);

  CheckCriteria(rest, line);
  CheckRecordValues(rest, line);
  CheckListingOptions(rest, line);

  Require(std::memcmp(before, line, sizeof line) == 0);
  return 0;
}
