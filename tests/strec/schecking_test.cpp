// Testing records against criteria pairs: name patterns, group and rating
// ranges, and criteria that are absent or open on one side.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "strec/schecking.h"
#include "strec/strec.h"
#include "tests/support/record_builder.h"

namespace {

// One name-pattern case: a pattern, a name and whether the pattern should match it.
struct PatternCase {
  const char* pattern;
  const char* name;
  bool matches;
};

// Bytes of 128 and above are shown as \xHH, so test names stay plain text.
std::string Shown(const char* text) {
  // For example byte 0xE9 becomes the four characters \xE9, while bytes below 128 are copied as
  // they are.
  std::string shown;
  for (const char* p = text; *p != '\0'; ++p) {
    const unsigned char byte = static_cast<unsigned char>(*p);
    if (byte < 128) {
      shown += *p;
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      shown += "\\x";
      // byte >> 4 picks the high hex digit and byte & 15 the low one: for 0xE9 these are 14 ('E')
      // and 9 ('9').
      shown += kHex[byte >> 4];
      shown += kHex[byte & 15];
    }
  }
  return shown;
}

// Prints a case as "pattern" on "name", the form shown in a failure message.
void PrintTo(const PatternCase& c, std::ostream* out) {
  *out << '"' << Shown(c.pattern) << "\" on \"" << Shown(c.name) << '"';
}

class PatternTest : public ::testing::TestWithParam<PatternCase> {};

// Through the criteria test: only the low bound's name counts.
TEST_P(PatternTest, MatchesAsExpected) {
  const PatternCase& c = GetParam();
  // A negative low group and -1 second components leave no group or rating criterion, so only the
  // pattern decides; SChecking answers 0 for a pass and -1 otherwise.
  StRec low = Record(c.pattern, -1, 0, -1);
  StRec high = Record("never read", -1, 0, -1);
  EXPECT_EQ(SChecking(Record(c.name), low, high), c.matches ? 0 : -1);
}

// By these cases, * matches any run of bytes including none, runs of stars act as one, other bytes
// match exactly and case-sensitively, and the whole name must be covered: "a*a" needs at least two
// bytes, so it fails on "a".
const PatternCase kPatterns[] = {
    {"ab*", "ab", true},       {"ab*", "abc", true},      {"ab*", "xab", false},
    {"*ab", "ab", true},       {"*ab", "xab", true},      {"*ab", "abx", false},
    {"a*b*c", "abc", true},    {"a*b*c", "aXbYc", true},  {"a*b*c", "acb", false},
    {"a*a", "a", false},       {"a*a", "aa", true},       {"abc", "abc", true},
    {"abc", "ABC", false},     {"abc", "abcd", false},    {"abc", "ab", false},
    {"*", "", true},           {"*", "anything", true},   {"**", "", true},
    {"**", "xy", true},        {"a**b", "ab", true},      {"a**b", "aXb", true},
    {"*b*", "b", true},        {"*b*", "", false},        {"*a*", "bab", true},
    {"ab*bc", "abc", false},   {"ab*bc", "abbc", true},   {"a*b*b", "ab", false},
    {"a*b*b", "abb", true},    {"*ab*b", "abab", true},   {"a*bcd", "abcd", true},
    {"abcdef*", "abc", false}, {"*abcdef", "abc", false}, {"a*bcdefgh*i", "abci", false},
    {"\xC0*", "\xC0\xC1", true}, {"*\xFF", "a\xFF", true}, {"\xC0*", "\xE0\xC1", false},
    {"*\xE9*", "ab\xE9z", true},
};

// With no name generator gtest numbers these cases and prints each through PrintTo.
INSTANTIATE_TEST_SUITE_P(Cases, PatternTest, ::testing::ValuesIn(kPatterns));

// A criteria pair as the parser leaves it; -1 second components mark open
// rating sides, a negative low group means no group criterion.
struct Criteria {
  // The name is the pattern for the low record; the other fields are the group and rating sides of
  // the low and high records.
  const char* name;
  int lowGroup, highGroup;
  int lowNum, lowDen, highNum, highDen;
};

// A -1 second component on a bound marks that rating side as open.
constexpr int kOpen = -1;
// No criterion at all: empty pattern, negative low group and both rating sides open.
const Criteria kNone = {"", -1, -1, 0, kOpen, 0, kOpen};

// Builds the low record from the pattern and low sides and the high record from an empty name and
// the high sides, returning SChecking's 0 or -1.
int Check(const StRec& rec, const Criteria& c) {
  StRec low = Record(c.name, c.lowGroup, c.lowNum, c.lowDen);
  StRec high = Record("", c.highGroup, c.highNum, c.highDen);
  return SChecking(rec, low, high);
}

// One range case: a criteria pair, a record, and whether the record should pass.
struct RangeCase {
  const char* label;
  Criteria criteria;
  StRec rec;
  bool passes;
};

void PrintTo(const RangeCase& c, std::ostream* out) { *out << c.label; }

class RangeTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(RangeTest, PassesAsExpected) {
  const RangeCase& c = GetParam();
  EXPECT_EQ(Check(c.rec, c.criteria), c.passes ? 0 : -1);
}

const Criteria kGroup3to7 = {"", 3, 7, 0, kOpen, 0, kOpen};
const Criteria kGroup5 = {"", 5, 5, 0, kOpen, 0, kOpen};
// Reversed bounds: no group can be at least 7 and at most 3, so every record fails.
const Criteria kGroup7to3 = {"", 7, 3, 0, kOpen, 0, kOpen};
// The high group of 0 is ignored because the negative low group already means no group criterion.
const Criteria kGroupLowAbsent = {"", -1, 0, 0, kOpen, 0, kOpen};
const Criteria kRating12to34 = {"", -1, -1, 1, 2, 3, 4};
const Criteria kRating34to12 = {"", -1, -1, 3, 4, 1, 2};
// Both bounds have a zero second component, so only records without a quotient pass, whatever
// their first component.
const Criteria kRatingNoQuotient = {"", -1, -1, 3, 0, 3, 0};
const Criteria kRatingZeroLow = {"", -1, -1, 0, 0, 1, 1};
// The open low side ignores its leftover first component, so only the high bound 1/2 applies.
const Criteria kRatingUpTo12 = {"", -1, -1, 999, kOpen, 1, 2};  // leftover 999
const Criteria kRatingFrom12 = {"", -1, -1, 1, 2, -999, kOpen};
// Any negative second component on a bound, not only -1, opens that side.
const Criteria kRatingNegSecond = {"", -1, -1, 1, 2, 5, -3};    // high side open
const Criteria kAll = {"a*", 3, 7, 1, 2, 3, 4};

// Traced on kRating12to34 (from 1/2 up to 3/4): 2/4 is 0.5 and passes at the low bound; -2/-3 is
// 2/3 and passes; 1/-2 is -0.5 and fails below; 5/0 has no quotient and fails. With the
// no-quotient low bound of kRatingZeroLow, 9/0 and 7/-1 (that is -7) both pass.
const RangeCase kRanges[] = {
    {"none_passes_plain", kNone, Record("x", 0, 0, 0), true},
    {"none_passes_extremes", kNone, Record("", INT_MIN, INT_MIN, INT_MIN), true},
    {"group_low_bound", kGroup3to7, Record("x", 3), true},
    {"group_high_bound", kGroup3to7, Record("x", 7), true},
    {"group_below", kGroup3to7, Record("x", 2), false},
    {"group_above", kGroup3to7, Record("x", 8), false},
    {"group_single_hit", kGroup5, Record("x", 5), true},
    {"group_single_below", kGroup5, Record("x", 4), false},
    {"group_single_above", kGroup5, Record("x", 6), false},
    {"group_reversed_low", kGroup7to3, Record("x", 3), false},
    {"group_reversed_mid", kGroup7to3, Record("x", 5), false},
    {"group_reversed_high", kGroup7to3, Record("x", 7), false},
    {"group_absent_ignores_high", kGroupLowAbsent, Record("x", 9), true},
    {"rating_low_bound", kRating12to34, Record("x", 0, 1, 2), true},
    {"rating_same_quotient", kRating12to34, Record("x", 0, 2, 4), true},
    {"rating_high_bound", kRating12to34, Record("x", 0, 3, 4), true},
    {"rating_above", kRating12to34, Record("x", 0, 1, 1), false},
    {"rating_below", kRating12to34, Record("x", 0, 1, 4), false},
    {"rating_no_quotient_fails", kRating12to34, Record("x", 0, 5, 0), false},
    {"rating_reversed_mid", kRating34to12, Record("x", 0, 2, 3), false},
    {"rating_reversed_bound", kRating34to12, Record("x", 0, 1, 2), false},
    {"rating_zero_bounds_zero", kRatingNoQuotient, Record("x", 0, 7, 0), true},
    {"rating_zero_bounds_negative_first", kRatingNoQuotient, Record("x", 0, -5, 0), true},
    {"rating_zero_bounds_quotient", kRatingNoQuotient, Record("x", 0, 1, 2), false},
    {"rating_zero_low_zero_rec", kRatingZeroLow, Record("x", 0, 9, 0), true},
    {"rating_zero_low_in_range", kRatingZeroLow, Record("x", 0, 1, 2), true},
    {"rating_zero_low_above", kRatingZeroLow, Record("x", 0, 3, 2), false},
    {"up_to_below", kRatingUpTo12, Record("x", 0, 0, 1), true},
    {"up_to_bound", kRatingUpTo12, Record("x", 0, 2, 4), true},
    {"up_to_no_quotient", kRatingUpTo12, Record("x", 0, 5, 0), true},
    {"up_to_above", kRatingUpTo12, Record("x", 0, 3, 4), false},
    {"from_bound", kRatingFrom12, Record("x", 0, 1, 2), true},
    {"from_far_above", kRatingFrom12, Record("x", 0, 1000, 1), true},
    {"from_below", kRatingFrom12, Record("x", 0, 1, 4), false},
    {"from_no_quotient", kRatingFrom12, Record("x", 0, 5, 0), false},
    {"negative_second_is_open", kRatingNegSecond, Record("x", 0, 9, 1), true},
    // Records with a negative second component test by their true quotient.
    {"negative_quotient_up_to", kRatingUpTo12, Record("x", 0, 1, -2), true},
    {"negative_quotient_below_range", kRating12to34, Record("x", 0, 1, -2), false},
    {"negated_pair_in_range", kRating12to34, Record("x", 0, -2, -3), true},
    {"negated_pair_above_range", kRating12to34, Record("x", 0, -1, -1), false},
    {"negative_quotient_from", kRatingFrom12, Record("x", 0, -1, -3), false},
    {"negated_pair_from", kRatingFrom12, Record("x", 0, -5, -1), true},
    {"negative_quotient_zero_low", kRatingZeroLow, Record("x", 0, 7, -1), true},
    {"all_pass", kAll, Record("ab", 5, 2, 3), true},
    {"all_name_fails", kAll, Record("ba", 5, 2, 3), false},
    {"all_rating_fails", kAll, Record("ab", 5, 1, 1), false},
    {"all_group_fails", kAll, Record("ab", 8, 2, 3), false},
};

// Names each generated test by its case label.
INSTANTIATE_TEST_SUITE_P(Cases, RangeTest, ::testing::ValuesIn(kRanges),
                         [](const ::testing::TestParamInfo<RangeCase>& info) {
                           return std::string(info.param.label);
                         });

// Only the low record's name acts as the pattern, so the high name "zzz" and its info widen
// nothing and "zzz" fails against "abc".
TEST(RangeTest, HighNameAndInfoAreNeverRead) {
  StRec low = Record("abc", -1, 0, kOpen);
  StRec high = Record("zzz", -1, 0, kOpen);
  high.SetInfo("ignored");
  EXPECT_EQ(SChecking(Record("abc"), low, high), 0);
  EXPECT_EQ(SChecking(Record("zzz"), low, high), -1);
}

TEST(RangeTest, NamesNeverDecideARange) {
  // Equal keys tie on the names; a tie is never a failure of the bound.
  StRec low = Record("", 4, 1, 2);
  StRec high = Record("", 4, 1, 2);
  // The low name stays empty, so there is no name criterion; the record 2/4 in group 4 sits
  // exactly on both bounds and passes even though its name differs.
  std::memcpy(low.name + 1, "zz", 2);  // bytes behind the empty name
  EXPECT_EQ(SChecking(Record("\xFF\xFF", 4, 2, 4), low, high), 0);
  EXPECT_EQ(SChecking(Record("", 4, 1, 2), low, high), 0);
}

// Builds the pair exactly as Check does, so both answers are about the same criteria.
bool TakesEverything(const Criteria& c) {
  return CriteriaTakeEverything(Record(c.name, c.lowGroup, c.lowNum, c.lowDen),
                                Record("", c.highGroup, c.highNum, c.highDen));
}

// A select skips the matcher on this answer, so it may say "everything"
// only where the matcher would pass every record.
TEST(CriteriaTakeEverythingTest, OnlyAPairWithoutAnyCriterion) {
  // Each criteria pair and whether CriteriaTakeEverything should call it unrestricted.
  const struct {
    Criteria criteria;
    bool everything;
  } cases[] = {
      {kNone, true},
      {{"x", -1, -1, 0, kOpen, 0, kOpen}, false},
      {{"*", -1, -1, 0, kOpen, 0, kOpen}, false},
      {kGroup5, false},
      {kGroupLowAbsent, true},  // no group criterion, as SChecking reads it
      {kRatingUpTo12, false},
      {kRatingFrom12, false},
      {kRatingNoQuotient, false},
      {kAll, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TakesEverything(c.criteria), c.everything) << c.criteria.name << " " << c.criteria.lowGroup;
  }
  // Ties the shortcut to the matcher: every range case whose criteria claim everything must be a
  // passing case.
  for (const RangeCase& c : kRanges) {
    if (TakesEverything(c.criteria)) {
      EXPECT_TRUE(c.passes) << c.label;
    }
  }
}

}  // namespace
