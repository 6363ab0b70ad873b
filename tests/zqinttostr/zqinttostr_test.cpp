// Integer to decimal text into the caller's buffer.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <ostream>
#include <string>

#include "zqinttostr/zqinttostr.h"

namespace {

// One input and its expected text. PrintTo shows only the value in failure messages.
struct Case {
  int value;
  const char* text;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.value; }

class IntToStr : public ::testing::TestWithParam<Case> {};

// The buffer is filled with 'x' first, so a missing terminator shows up in the comparison. Twelve
// bytes fit INT_MIN's eleven characters plus the zero.
TEST_P(IntToStr, WritesDecimalTextIntoTheCallersBuffer) {
  char buf[12];
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(zq_inttostr(GetParam().value, buf), buf);
  EXPECT_STREQ(buf, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Values, IntToStr,
                         ::testing::Values(Case{0, "0"}, Case{7, "7"}, Case{-7, "-7"}, Case{10, "10"},
                                           Case{1000, "1000"}, Case{-1000, "-1000"}, Case{-40506, "-40506"},
                                           Case{INT_MAX, "2147483647"}, Case{INT_MIN, "-2147483648"},
                                           Case{INT_MIN + 1, "-2147483647"}));

// INT_MIN fills buf[0] to buf[11]. The untouched buf[12] shows nothing is written past twelve
// bytes.
TEST(IntToStrBounds, TheMostNegativeIntFillsTwelveBytesAndNoMore) {
  char buf[13];
  std::memset(buf, 'x', sizeof buf);
  ASSERT_NE(zq_inttostr(INT_MIN, buf), nullptr);
  EXPECT_EQ(std::strlen(buf), 11u);
  EXPECT_EQ(buf[12], 'x');
}

}  // namespace
