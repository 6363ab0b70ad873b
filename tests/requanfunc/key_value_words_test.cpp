// The shared word grammar: number reading and key=value splitting.
#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "requanfunc/key_value_words.h"

namespace {

// Each case pairs the text given to ReadNumber with the int it must return.
struct NumberCase {
  const char* text;
  int value;
};

// Names a case by its quoted text, so a failing input is readable in the test listing.
void PrintTo(const NumberCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class NumberReading : public ::testing::TestWithParam<NumberCase> {};

// The cases show what is expected. Leading whitespace is skipped and one sign is allowed. Digits
// are read up to the first non-digit, and no digits gives 0. A value out of range clamps instead
// of wrapping: "2147483648" gives INT_MAX and "-2147483649" gives INT_MIN.
TEST_P(NumberReading, ReadsLikeAtoiButSaturates) { EXPECT_EQ(ReadNumber(GetParam().text), GetParam().value); }

INSTANTIATE_TEST_SUITE_P(
    Numbers, NumberReading,
    ::testing::Values(NumberCase{"", 0}, NumberCase{"7", 7}, NumberCase{"12a", 12}, NumberCase{"-4", -4},
                      NumberCase{"+5", 5}, NumberCase{" \t\n9", 9}, NumberCase{"x7", 0}, NumberCase{"*", 0},
                      NumberCase{"- 3", 0}, NumberCase{"--3", 0}, NumberCase{"007", 7},
                      NumberCase{"2147483647", INT_MAX}, NumberCase{"2147483648", INT_MAX},
                      NumberCase{"-2147483648", INT_MIN}, NumberCase{"-2147483649", INT_MIN},
                      NumberCase{"99999999999999999999999999", INT_MAX},
                      NumberCase{"-99999999999999999999999999", INT_MIN}));

TEST(NumberReading, StopsAtTheEndOfTheViewNotAtTheTextsZero) {
  // The view covers only "123". ReadNumber must honour the view's size; reading on to the
  // terminator would give 123456.
  const std::string_view text("123456", 3);
  EXPECT_EQ(ReadNumber(text), 123);
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Collects every pair the walk hands over, copying each view into a string so the pairs outlive
// the text.
Pairs PairsOf(std::string_view text) {
  Pairs pairs;
  // This callback returns nothing, so only the text's end or a bare end word stops the walk.
  ForEachKeyValueWord(text, [&](std::string_view key, std::string_view value) {
    pairs.emplace_back(std::string(key), std::string(value));
  });
  return pairs;
}

TEST(KeyValueWords, SplitsAtTheFirstEqualsAndStopsAtEnd) {
  // Trace: "x" has no '=' and is skipped. "b==2" splits at its first '=' into "b" and "=2", and
  // "=c" gives an empty key. "end=3" is a pair, not the end word. The bare "end" stops the walk,
  // so "d=4" never appears, and the double space yields no empty pair.
  EXPECT_EQ(PairsOf("a=1 x b==2 =c  end=3 end d=4"),
            (Pairs{{"a", "1"}, {"b", "=2"}, {"", "c"}, {"end", "3"}}));
  EXPECT_EQ(PairsOf("a=1 end"), (Pairs{{"a", "1"}}));
  // Only spaces separate words: the tab stays inside the value "\tb", and a trailing space adds no
  // pair.
  EXPECT_EQ(PairsOf("a=\tb c=d "), (Pairs{{"a", "\tb"}, {"c", "d"}}));
  EXPECT_EQ(PairsOf(""), Pairs{});
}

TEST(KeyValueWords, ACallbackReturningFalseStopsTheWalk) {
  int calls = 0;
  // The callback returns true for the first pair (1 < 2) and false for the second, so "c=3" is
  // never reached and the walk reports false.
  const bool finished = ForEachKeyValueWord("a=1 b=2 c=3", [&](std::string_view, std::string_view) {
    return ++calls < 2;
  });
  EXPECT_FALSE(finished);
  EXPECT_EQ(calls, 2);
}

}  // namespace
