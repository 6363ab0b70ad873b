// The three orderings and their reference twins: exact result values.
#include <gtest/gtest.h>

#include <climits>

#include "strec/strec.h"
#include "tests/support/record_builder.h"

namespace {

// One parameterised case: an ordering by value, two records, and the value that both the ordering
// and its by-reference twin must return.
struct OrderingCase {
  const char* label;
  StRecOrdering ordering;
  StRec lhs;
  StRec rhs;
  int expected;  // for SRcmpName only its sign counts
};

// gtest prints a failing parameter through this, so a failure names the case by its label instead
// of dumping the records.
void PrintTo(const OrderingCase& c, std::ostream* out) { *out << c.label; }

// Maps any int to -1, 0 or 1; for example Sign(-7) is 0 - 1 = -1.
int Sign(int value) { return (value > 0) - (value < 0); }

class OrderingTest : public ::testing::TestWithParam<OrderingCase> {};

TEST_P(OrderingTest, ByValueAndTwinGiveTheSameExactResult) {
  const OrderingCase& c = GetParam();
  // ASSERT_NE stops the test when RefTwinOf gives no twin, before a null function pointer would be
  // called.
  StRecRefOrdering twin = RefTwinOf(c.ordering);
  ASSERT_NE(twin, nullptr);
  const int byValue = c.ordering(c.lhs, c.rhs);
  const int byReference = twin(c.lhs, c.rhs);
  EXPECT_EQ(byValue, byReference);
  // Only SRcmpName is reduced to a sign; the group and rating orderings must return the exact
  // value, such as -2 on a tie decided by the names.
  if (c.ordering == &SRcmpName) {
    EXPECT_EQ(Sign(byValue), c.expected);
  } else {
    EXPECT_EQ(byValue, c.expected);
  }
}

// By these expectations, SRcmpGroup gives -1 or 1 when groups differ and twice the name sign on a
// tie (group_tie_name_lower gives -2); SRcmpRating compares ratingNum/ratingDen as true quotients,
// puts a record whose second component is zero below every quotient, and doubles the name sign on
// a tie. Name bytes compare as unsigned, so 0x80 sorts below 0xFF and 0xC0 above 'z'.
const OrderingCase kCases[] = {
    {"name_lower", &SRcmpName, Record("abc"), Record("abd"), -1},
    {"name_equal", &SRcmpName, Record("abc"), Record("abc"), 0},
    {"name_prefix_lower", &SRcmpName, Record("ab"), Record("abc"), -1},
    {"name_empty_lowest", &SRcmpName, Record(""), Record("a"), -1},
    {"name_high_byte_above_ascii", &SRcmpName, Record("\xC0"), Record("z"), 1},
    {"name_high_bytes_unsigned", &SRcmpName, Record("\x80"), Record("\xFF"), -1},
    {"name_ignores_other_fields", &SRcmpName, Record("a", 9, 9, 1), Record("b", 1, 1, 9), -1},

    {"group_lower_whatever_names", &SRcmpGroup, Record("z", 3), Record("a", 5), -1},
    {"group_higher", &SRcmpGroup, Record("a", 5), Record("z", 3), 1},
    {"group_tie_name_lower", &SRcmpGroup, Record("a", 4), Record("b", 4), -2},
    {"group_tie_name_higher", &SRcmpGroup, Record("b", 4), Record("a", 4), 2},
    {"group_tie_same_name", &SRcmpGroup, Record("a", 4), Record("a", 4), 0},
    {"group_tie_high_byte_name", &SRcmpGroup, Record("\xE0", 4), Record("z", 4), 2},
    {"group_negative_signed", &SRcmpGroup, Record("a", -1), Record("a", 1), -1},
    {"group_extremes", &SRcmpGroup, Record("a", INT_MIN), Record("a", INT_MAX), -1},

    {"rating_same_quotient", &SRcmpRating, Record("a", 0, 1, 2), Record("b", 0, 2, 4), -2},
    {"rating_same_quotient_rev", &SRcmpRating, Record("b", 0, 2, 4), Record("a", 0, 1, 2), 2},
    {"rating_same_quotient_same_name", &SRcmpRating, Record("a", 0, 1, 2), Record("a", 0, 2, 4), 0},
    {"rating_no_quotient_lowest", &SRcmpRating, Record("z", 0, 5, 0), Record("a", 0, 1, 3), -1},
    {"rating_quotient_above_none", &SRcmpRating, Record("a", 0, 1, 3), Record("z", 0, 5, 0), 1},
    {"rating_no_quotient_ties", &SRcmpRating, Record("a", 0, 5, 0), Record("b", 0, 7, 0), -2},
    {"rating_lower", &SRcmpRating, Record("z", 0, 1, 4), Record("a", 0, 1, 2), -1},
    {"rating_group_ignored", &SRcmpRating, Record("a", 9, 3, 1), Record("a", 1, 3, 1), 0},
    // A negative second component counts with its sign: 1.-2 is -0.5.
    {"rating_negative_second_below_zero", &SRcmpRating, Record("a", 0, 1, -2), Record("a", 0, 0, 1), -1},
    {"rating_negative_second_below_positive", &SRcmpRating, Record("a", 0, 1, -2), Record("a", 0, 3, 4), -1},
    {"rating_both_negative_is_positive", &SRcmpRating, Record("a", 0, -1, -2), Record("b", 0, 1, 2), -2},
    {"rating_both_negative_above", &SRcmpRating, Record("a", 0, -3, -4), Record("a", 0, 1, 2), 1},
    {"rating_negative_second_against_negative_first", &SRcmpRating, Record("a", 0, 1, -3), Record("a", 0, -1, 2),
     1},
    {"rating_no_quotient_below_negative", &SRcmpRating, Record("a", 0, 5, 0), Record("b", 0, -9, 1), -1},
    {"rating_negative_above_no_quotient", &SRcmpRating, Record("a", 0, 1, -9), Record("b", 0, 5, 0), 1},
    {"rating_zero_and_negative", &SRcmpRating, Record("a", 0, 0, -5), Record("b", 0, 0, 3), -2},
    // Products beyond 32 bits: 65536 * 65536 against 1 * 1.
    {"rating_product_overflow_32", &SRcmpRating, Record("a", 0, 65536, 1), Record("a", 0, 1, 65536), 1},
    {"rating_extreme_first", &SRcmpRating, Record("a", 0, INT_MAX, 2), Record("a", 0, INT_MAX, 1), -1},
    {"rating_extreme_min", &SRcmpRating, Record("a", 0, INT_MIN, 1), Record("a", 0, INT_MAX, 1), -1},
    // -1/(2^31 - 1) lies below 1/-2^31.
    {"rating_extreme_seconds", &SRcmpRating, Record("a", 0, -1, INT_MAX), Record("a", 0, 1, INT_MIN), -1},
    {"rating_extreme_negated_min", &SRcmpRating, Record("a", 0, INT_MIN, -1), Record("a", 0, INT_MAX, 1), 1},
    {"rating_extreme_equal", &SRcmpRating, Record("a", 0, INT_MIN, INT_MIN), Record("b", 0, INT_MAX, INT_MAX),
     -2},
};

// The name generator gives each case its label, which gtest needs to be unique and made only of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, OrderingTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<OrderingCase>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
