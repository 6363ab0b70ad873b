// Reading reselection criteria into the low and the high bound.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "requanfunc/criteria.h"

namespace {

// Expected name, group and rating of one bound; info is left out because it must stay "kept".
struct Bound {
  std::string name;
  int group;
  int ratingNum;
  int ratingDen;
};

struct CritCase {
  std::string text;
  Bound low;
  Bound high;
};

// Shows the case's text with its tabs visible.
void PrintTo(const CritCase& c, std::ostream* os) {
  *os << '"';
  // gtest uses this to name a case in failure output; tabs are shown as \t so cases that differ
  // only by whitespace can be told apart.
  for (const char ch : std::string(c.text)) *os << (ch == '\t' ? std::string("\\t") : std::string(1, ch));
  *os << '"';
}

// What the bounds hold before the call: every field that the reset touches
// is set to something else, and the ratingNum values must survive it.
constexpr int kLowNumBefore = 11;
// Two different values, so a rating number written to the wrong bound shows up.
constexpr int kHighNumBefore = 22;

// Every field gets a value the reset does not produce, and info "kept" checks that GetCrit leaves
// info alone.
void Prefill(StRec& bound, int ratingNum) {
  std::strcpy(bound.name, "old");
  bound.group = 9;
  bound.ratingNum = ratingNum;
  bound.ratingDen = 5;
  bound.SetInfo("kept");
}

void ExpectBound(const StRec& actual, const Bound& expected, const char* which) {
  SCOPED_TRACE(which);
  EXPECT_EQ(std::string(actual.name), expected.name);
  EXPECT_EQ(actual.group, expected.group);
  EXPECT_EQ(actual.ratingNum, expected.ratingNum);
  EXPECT_EQ(actual.ratingDen, expected.ratingDen);
  // ASSERT stops here so EXPECT_STREQ never gets a null pointer.
  ASSERT_NE(actual.info, nullptr);
  EXPECT_STREQ(actual.info, "kept");
}

class Criteria : public ::testing::TestWithParam<CritCase> {};

TEST_P(Criteria, FillsBothBoundsAndLeavesTheTextAlone) {
  StRec low;
  StRec high;
  Prefill(low, kLowNumBefore);
  Prefill(high, kHighNumBefore);
  std::vector<char> text(GetParam().text.begin(), GetParam().text.end());
  text.push_back('\0');

  // Every listed case returns 0.
  EXPECT_EQ(GetCrit(text.data(), low, high), 0);

  ExpectBound(low, GetParam().low, "low");
  ExpectBound(high, GetParam().high, "high");
  EXPECT_EQ(std::string(text.data()), GetParam().text);
}

// The bounds as the reset leaves them.
const Bound kLowReset{"", -1, kLowNumBefore, -1};
const Bound kHighReset{"", -1, kHighNumBefore, -1};

// Only the name differs from the reset state.
CritCase Name(const std::string& value, const std::string& low, const std::string& high) {
  return CritCase{"name=" + value, {low, -1, kLowNumBefore, -1}, {high, -1, kHighNumBefore, -1}};
}
CritCase Group(const std::string& value, int low, int high) {
  return CritCase{"group=" + value, {"", low, kLowNumBefore, -1}, {"", high, kHighNumBefore, -1}};
}
CritCase Rating(const std::string& value, int lowNum, int lowDen, int highNum, int highDen) {
  return CritCase{"rating=" + value, {"", -1, lowNum, lowDen}, {"", -1, highNum, highDen}};
}

// k63 fills the name field exactly and k70 overflows it; the star sits at the 10th, 63rd, 64th or
// 65th character, so only the first two stars survive truncation to 63.
const std::string k63(63, 'a');
const std::string k70 = std::string(70, 'b');
const std::string kStarAt10 = std::string(9, 'c') + "*" + std::string(60, 'c');
const std::string kStarAt63 = std::string(62, 'd') + "*" + std::string(7, 'd');
const std::string kStarAt64 = std::string(63, 'e') + "*" + std::string(6, 'e');
const std::string kStarAt65 = std::string(64, 'f') + "*" + std::string(5, 'f');

// "end" stops reading, so later words are ignored; unknown or capitalised keys change nothing; a
// tab after '=' is skipped, so "group=\t4" gives 4.
INSTANTIATE_TEST_SUITE_P(
    EndAndIgnoredWords, Criteria,
    ::testing::Values(CritCase{"", kLowReset, kHighReset}, CritCase{"end", kLowReset, kHighReset},
                      CritCase{"end group=1", kLowReset, kHighReset},
                      CritCase{"end=3 Name=x x =x sort=1 NAME=y", kLowReset, kHighReset},
                      CritCase{"group=1 end rating=1.2", {"", 1, kLowNumBefore, -1}, {"", 1, kHighNumBefore, -1}},
                      CritCase{"group=1  rating=1.2 ", {"", 1, 1, 2}, {"", 1, 1, 2}},
                      CritCase{"group=\t4", {"", 4, kLowNumBefore, -1}, {"", 4, kHighNumBefore, -1}},
                      CritCase{"name=A* group=2-5 rating=1.2-* end", {"A*", 2, 1, 2}, {"", 5, kHighNumBefore, -1}}));

// A star kept within the first 63 characters leaves the high name empty; otherwise both bounds get
// the same name, truncated to 63 characters, with '=' and tabs inside it kept.
INSTANTIATE_TEST_SUITE_P(Names, Criteria,
                         ::testing::Values(Name("", "", ""), Name("ab*", "ab*", ""), Name("abc", "abc", "abc"),
                                           Name("*", "*", ""), Name("a=b", "a=b", "a=b"),
                                           Name("a\tb", "a\tb", "a\tb"), Name(k63, k63, k63),
                                           Name(k63 + "a", k63, k63), Name(k70, k70.substr(0, 63), k70.substr(0, 63)),
                                           Name(kStarAt10, kStarAt10.substr(0, 63), ""),
                                           Name(kStarAt63, kStarAt63.substr(0, 63), ""),
                                           Name(kStarAt64, kStarAt64.substr(0, 63), kStarAt64.substr(0, 63)),
                                           Name(kStarAt65, kStarAt65.substr(0, 63), kStarAt65.substr(0, 63))));

// A lone "*" gives -1 for both bounds, but "*" in a range reads as 0, as do empty and non-numeric
// values; ranges are not ordered, trailing letters are ignored, and overflow clamps to INT_MAX or
// INT_MIN.
INSTANTIATE_TEST_SUITE_P(Groups, Criteria,
                         ::testing::Values(Group("3-7", 3, 7), Group("5", 5, 5), Group("*", -1, -1), Group("-4", 0, 4),
                                           Group("*-5", 0, 5), Group("3-*", 3, 0), Group("", 0, 0), Group("x", 0, 0),
                                           Group("1--5", 1, -5), Group("7-3", 7, 3), Group("12a", 12, 12),
                                           Group("**", 0, 0), Group("99999999999", INT_MAX, INT_MAX),
                                           Group("1-99999999999", 1, INT_MAX),
                                           Group("2--99999999999", 2, INT_MIN)));

// A side is set only from num.den and is otherwise left as the reset made it; digits after the dot
// are read as a whole number, so "1.50" gives 50 and "1.05" gives 5; "1.2.3" stops after 1.2.
INSTANTIATE_TEST_SUITE_P(
    Ratings, Criteria,
    ::testing::Values(Rating("*", kLowNumBefore, -1, kHighNumBefore, -1), Rating("1.2-3.4", 1, 2, 3, 4),
                      Rating("*-3.4", kLowNumBefore, -1, 3, 4), Rating("1.2-*", 1, 2, kHighNumBefore, -1),
                      Rating("*-*", kLowNumBefore, -1, kHighNumBefore, -1), Rating("1.2", 1, 2, 1, 2),
                      Rating("1-3.4", kLowNumBefore, -1, 3, 4), Rating("-3.4", kLowNumBefore, -1, 3, 4),
                      Rating("1.2-3", 1, 2, kHighNumBefore, -1), Rating("1.2-", 1, 2, kHighNumBefore, -1),
                      Rating("5", kLowNumBefore, -1, kHighNumBefore, -1),
                      Rating("1-3", kLowNumBefore, -1, kHighNumBefore, -1),
                      Rating("", kLowNumBefore, -1, kHighNumBefore, -1), Rating("1.2-3.-4", 1, 2, 3, -4),
                      Rating("1.50", 1, 50, 1, 50), Rating("1.05", 1, 5, 1, 5), Rating("1.2.3", 1, 2, 1, 2),
                      Rating(".", 0, 0, 0, 0), Rating("3.99999999999", 3, INT_MAX, 3, INT_MAX),
                      Rating("1.2-3.-99999999999", 1, 2, 3, INT_MIN)));

// A later key overrides an earlier one, but a later rating resets only ratingDen, so the earlier
// ratingNum stays, e.g. "rating=1.2 rating=*" leaves 1 and -1.
INSTANTIATE_TEST_SUITE_P(
    RepeatedKeys, Criteria,
    ::testing::Values(CritCase{"group=1 group=*", kLowReset, kHighReset},
                      CritCase{"rating=1.2 rating=*", {"", -1, 1, -1}, {"", -1, 1, -1}},
                      CritCase{"rating=1.2-3.4 rating=*-5.6", {"", -1, 1, -1}, {"", -1, 5, 6}},
                      CritCase{"name=a group=2 name=b*", {"b*", 2, kLowNumBefore, -1}, {"", 2, kHighNumBefore, -1}},
                      CritCase{"name=a* name=b", {"b", -1, kLowNumBefore, -1}, {"b", -1, kHighNumBefore, -1}}));

}  // namespace
