#include "requanfunc/request_line.h"

#include <cstring>
#include <string_view>

int NormalizeRequest(char* line) {
  // Compacting in place is safe: the write position never passes the read one.
  char* out = line;
  // Starting as if a blank came before drops leading blanks: "  a  b " becomes "a b ".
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
  type = TypeOfRequestWord(std::string_view(line, wordLength));
  // With no blank in the line, the rest is its terminating zero, an empty text.
  return blank != nullptr ? blank + 1 : line + wordLength;
}
