// Reading one record from key=value words.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "requanfunc/record_values.h"

namespace {

// Holds the record expected after GetValue. A null optional info means rec.info must stay a null
// pointer.
struct ValueCase {
  std::string text;
  std::string name;
  int group;
  int ratingNum;
  int ratingDen;
  std::optional<std::string> info;
};

// Shows the case's text with its tabs visible.
void PrintTo(const ValueCase& c, std::ostream* os) {
  *os << '"';
  for (const char ch : std::string(c.text)) *os << (ch == '\t' ? std::string("\\t") : std::string(1, ch));
  *os << '"';
}

class RecordValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(RecordValues, ResetsThenFillsTheRecordAndLeavesTheTextAlone) {
  // Every field gets an old value first, so a field that GetValue did not reset would show "old",
  // 9, 8 or 7.
  StRec rec;
  std::strcpy(rec.name, "old");
  rec.group = 9;
  rec.ratingNum = 8;
  rec.ratingDen = 7;
  rec.SetInfo("old info");
  // A writable copy with its terminator. GetValue takes a char*, and the last check proves the
  // text was not altered.
  std::vector<char> text(GetParam().text.begin(), GetParam().text.end());
  text.push_back('\0');

  // GetValue returns 0 in every case here, even for an empty text, unknown keys or a bare "end".
  EXPECT_EQ(GetValue(text.data(), rec), 0);

  EXPECT_EQ(std::string(rec.name), GetParam().name);
  EXPECT_EQ(rec.group, GetParam().group);
  EXPECT_EQ(rec.ratingNum, GetParam().ratingNum);
  EXPECT_EQ(rec.ratingDen, GetParam().ratingDen);
  if (GetParam().info) {
    ASSERT_NE(rec.info, nullptr);
    EXPECT_EQ(std::string(rec.info), *GetParam().info);
  } else {
    EXPECT_EQ(rec.info, nullptr);
  }
  EXPECT_EQ(std::string(text.data()), GetParam().text);
}

// Each helper builds a case where only the named field differs from the reset values.
ValueCase Empty(const std::string& text) { return ValueCase{text, "", 0, 0, 0, std::nullopt}; }
ValueCase Named(const std::string& text, const std::string& name) { return ValueCase{text, name, 0, 0, 0, std::nullopt}; }
ValueCase Grouped(const std::string& text, int group) { return ValueCase{text, "", group, 0, 0, std::nullopt}; }
ValueCase Rated(const std::string& text, int num, int den) { return ValueCase{text, "", 0, num, den, std::nullopt}; }
ValueCase WithInfo(const std::string& text, const std::string& info) { return ValueCase{text, "", 0, 0, 0, info}; }

// A name of 63 characters is kept whole; "z" added after it, and the 70-character name, are cut to
// their first 63.
const std::string k63(63, 'a');
const std::string k70(70, 'b');

// "end" stops the reading, so "group=3" after it is ignored. Keys match case-sensitively: "Name"
// and "sort" are skipped, as is the empty key in "=y", and "end=3" is a pair, not the end word.
// "rating=4.5" splits at the dot into 4 and 5. The double space adds nothing.
INSTANTIATE_TEST_SUITE_P(
    Records, RecordValues,
    ::testing::Values(Empty(""), Empty("end"), Empty("end name=a info=x"), Empty("Name=x sort=1 x  =y end=3"),
                      ValueCase{"name=A group=3 rating=4.5 info=x end", "A", 3, 4, 5, std::string("x")},
                      ValueCase{"info=x name=B end group=3", "B", 0, 0, 0, std::string("x")},
                      ValueCase{"name=a  group=2", "a", 2, 0, 0, std::nullopt}));

INSTANTIATE_TEST_SUITE_P(Names, RecordValues,
                         ::testing::Values(Named("name=A*", "A*"), Named("name=", ""), Named("name=a=b", "a=b"),
                                           Named("name=a name=b", "b"), Named("name=" + k63, k63),
                                           Named("name=" + k63 + "z", k63), Named("name=" + k70, k70.substr(0, 63))));

// A group is read like ReadNumber: text after the digits is dropped, "*" or an empty value gives
// 0, and large values clamp.
INSTANTIATE_TEST_SUITE_P(Groups, RecordValues,
                         ::testing::Values(Grouped("group=12a", 12), Grouped("group=-4", -4), Grouped("group=*", 0),
                                           Grouped("group=3-7", 3), Grouped("group=", 0), Grouped("group=\t5", 5),
                                           Grouped("group=99999999999", INT_MAX),
                                           Grouped("group=-99999999999", INT_MIN)));

// A rating needs a dot: "7" leaves both parts 0, and a later dotless "rating=9" keeps the earlier
// 1 and 2. Each side is read as a number, so "3.05" gives 5, "1.2.3" stops at the second dot, and
// the denominator clamps to INT_MAX.
INSTANTIATE_TEST_SUITE_P(Ratings, RecordValues,
                         ::testing::Values(Rated("rating=7", 0, 0), Rated("rating=*", 0, 0), Rated("rating=3.05", 3, 5),
                                           Rated("rating=4.50", 4, 50), Rated("rating=1.2 rating=9", 1, 2),
                                           Rated("rating=-1.-2", -1, -2), Rated("rating=1.2.3", 1, 2),
                                           Rated("rating=1.99999999999", 1, INT_MAX)));

// The last info wins before "end". The value keeps '=' and tabs, and an empty value gives an empty
// string rather than a null pointer.
INSTANTIATE_TEST_SUITE_P(Infos, RecordValues,
                         ::testing::Values(WithInfo("info=a info=b", "b"), WithInfo("info=", ""),
                                           WithInfo("info=a=b", "a=b"), WithInfo("info=a\tb", "a\tb"),
                                           WithInfo("info=a end info=b", "a")));

}  // namespace
