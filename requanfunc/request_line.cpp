#include "request_line.h"

#include <cstring>

namespace {

// The request words, indexed by their type code.
const char* const kRequestWords[] = {
    nullptr,  "DBload",     "DBstore",     "insert", "remove", "select",
    "reselect", "print",    "fileprint",   "exit",   "openserver",
    "closeserver", "login", "DBinfo",
};

int TypeOfWord(const char* word, std::size_t length) {
  for (int code = kRtDBload; code <= kRtDBinfo; ++code) {
    const char* candidate = kRequestWords[code];
    if (std::strlen(candidate) == length && std::memcmp(candidate, word, length) == 0) return code;
  }
  return kRtOther;
}

}  // namespace

int NormalizeRequest(char* line) {
  // Compacting in place is safe: the write position never passes the read one.
  char* out = line;
  bool previousWasBlank = true;
  for (const char* in = line; *in != '\0'; ++in) {
    const bool blank = *in == ' ';
    if (!(blank && previousWasBlank)) *out++ = *in;
    previousWasBlank = blank;
  }
  *out = '\0';
  return 0;
}

char* GetRT(char* line, int& type) {
  char* blank = std::strchr(line, ' ');
  const std::size_t wordLength = blank != nullptr ? static_cast<std::size_t>(blank - line) : std::strlen(line);
  type = TypeOfWord(line, wordLength);
  return blank != nullptr ? blank + 1 : line + wordLength;
}
