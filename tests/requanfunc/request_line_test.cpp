// Normalising a request line and recognising its request word.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "requanfunc/request_line.h"

namespace {

// Holds the raw line, the line after NormalizeRequest, the type GetRT reports, and the text GetRT
// returns.
struct LineCase {
  const char* raw;
  const char* normalised;
  int type;
  const char* rest;
};

// Shows the case's text with its tabs visible.
void PrintTo(const LineCase& c, std::ostream* os) {
  *os << '"';
  for (const char ch : std::string(c.raw)) *os << (ch == '\t' ? std::string("\\t") : std::string(1, ch));
  *os << '"';
}

class RequestLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(RequestLine, NormalisesThenYieldsTypeAndRest) {
  // The buffer is kRequestLineSize bytes; every raw case is far shorter.
  char line[kRequestLineSize];
  std::strcpy(line, GetParam().raw);
  // Normalising works in place. It drops leading spaces and collapses each run of spaces to one,
  // keeping a single trailing space. Tabs are not spaces here: "a\t\tb" stays as it is.
  ASSERT_EQ(NormalizeRequest(line), 0);
  EXPECT_STREQ(line, GetParam().normalised);

  // GetRT must only read the line; this copy is compared after the call.
  const std::string before(line);
  int type = -1;
  // -1 matches no type, so every case proves that GetRT writes the type.
  char* rest = GetRT(line, type);
  EXPECT_EQ(type, GetParam().type);
  ASSERT_NE(rest, nullptr);
  EXPECT_GE(rest, line);
  EXPECT_LE(rest, line + std::strlen(line));
  EXPECT_STREQ(rest, GetParam().rest);
  EXPECT_EQ(std::string(line), before);
}

// The request word matches case-sensitively and only as a whole word ended by a space or the
// line's end. So "Print", "PRINT", "printx" and "print\tname" are kRtOther, as is "12". The rest
// starts after the first space, or is empty without one. For example, "a b c " gives "b c ", and
// "print\tname" gives "".
INSTANTIATE_TEST_SUITE_P(
    Lines, RequestLine,
    ::testing::Values(
        LineCase{"  select   name=a*  ", "select name=a* ", kRtSelect, "name=a* "},
        LineCase{"a\t\tb", "a\t\tb", kRtOther, ""},
        LineCase{"   ", "", kRtOther, ""},
        LineCase{"", "", kRtOther, ""},
        LineCase{"print", "print", kRtPrint, ""},
        LineCase{"print ", "print ", kRtPrint, ""},
        LineCase{"print name sort rating end", "print name sort rating end", kRtPrint, "name sort rating end"},
        LineCase{"Print x", "Print x", kRtOther, "x"},
        LineCase{"PRINT", "PRINT", kRtOther, ""},
        LineCase{"printx", "printx", kRtOther, ""},
        LineCase{"print\tname", "print\tname", kRtOther, ""},
        LineCase{"closeserver now", "closeserver now", kRtCloseserver, "now"},
        LineCase{"DBload", "DBload", kRtDBload, ""},
        LineCase{"DBstore x", "DBstore x", kRtDBstore, "x"},
        LineCase{"insert name=a", "insert name=a", kRtInsert, "name=a"},
        LineCase{"remove name=a", "remove name=a", kRtRemove, "name=a"},
        LineCase{"reselect group=1", "reselect group=1", kRtReselect, "group=1"},
        LineCase{"fileprint name end f", "fileprint name end f", kRtFileprint, "name end f"},
        LineCase{"exit", "exit", kRtExit, ""},
        LineCase{"openserver", "openserver", kRtOpenserver, ""},
        LineCase{"login", "login", kRtLogin, ""},
        LineCase{"DBinfo", "DBinfo", kRtDBinfo, ""},
        LineCase{"12", "12", kRtOther, ""},
        LineCase{" a  b   c ", "a b c ", kRtOther, "b c "}));

}  // namespace
