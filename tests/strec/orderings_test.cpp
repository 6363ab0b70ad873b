// The three orderings and their reference twins: exact result values.
#include <gtest/gtest.h>

#include <climits>

#include "record_builder.h"
#include "strec.h"

namespace {

struct OrderingCase {
  const char* label;
  StRecOrdering ordering;
  StRec lhs;
  StRec rhs;
  int expected;  // for SRcmpName only its sign counts
};

void PrintTo(const OrderingCase& c, std::ostream* out) { *out << c.label; }

int Sign(int value) { return (value > 0) - (value < 0); }

class OrderingTest : public ::testing::TestWithParam<OrderingCase> {};

TEST_P(OrderingTest, ByValueAndTwinGiveTheSameExactResult) {
  const OrderingCase& c = GetParam();
  StRecRefOrdering twin = RefTwinOf(c.ordering);
  ASSERT_NE(twin, nullptr);
  const int byValue = c.ordering(c.lhs, c.rhs);
  const int byReference = twin(c.lhs, c.rhs);
  EXPECT_EQ(byValue, byReference);
  if (c.ordering == &SRcmpName) {
    EXPECT_EQ(Sign(byValue), c.expected);
  } else {
    EXPECT_EQ(byValue, c.expected);
  }
}

const OrderingCase kCases[] = {
    {"name_lower", &SRcmpName, Rec("abc"), Rec("abd"), -1},
    {"name_equal", &SRcmpName, Rec("abc"), Rec("abc"), 0},
    {"name_prefix_lower", &SRcmpName, Rec("ab"), Rec("abc"), -1},
    {"name_empty_lowest", &SRcmpName, Rec(""), Rec("a"), -1},
    {"name_high_byte_above_ascii", &SRcmpName, Rec("\xC0"), Rec("z"), 1},
    {"name_high_bytes_unsigned", &SRcmpName, Rec("\x80"), Rec("\xFF"), -1},
    {"name_ignores_other_fields", &SRcmpName, Rec("a", 9, 9, 1), Rec("b", 1, 1, 9), -1},

    {"group_lower_whatever_names", &SRcmpGroup, Rec("z", 3), Rec("a", 5), -1},
    {"group_higher", &SRcmpGroup, Rec("a", 5), Rec("z", 3), 1},
    {"group_tie_name_lower", &SRcmpGroup, Rec("a", 4), Rec("b", 4), -2},
    {"group_tie_name_higher", &SRcmpGroup, Rec("b", 4), Rec("a", 4), 2},
    {"group_tie_same_name", &SRcmpGroup, Rec("a", 4), Rec("a", 4), 0},
    {"group_tie_high_byte_name", &SRcmpGroup, Rec("\xE0", 4), Rec("z", 4), 2},
    {"group_negative_signed", &SRcmpGroup, Rec("a", -1), Rec("a", 1), -1},
    {"group_extremes", &SRcmpGroup, Rec("a", INT_MIN), Rec("a", INT_MAX), -1},

    {"rating_same_quotient", &SRcmpRating, Rec("a", 0, 1, 2), Rec("b", 0, 2, 4), -2},
    {"rating_same_quotient_rev", &SRcmpRating, Rec("b", 0, 2, 4), Rec("a", 0, 1, 2), 2},
    {"rating_same_quotient_same_name", &SRcmpRating, Rec("a", 0, 1, 2), Rec("a", 0, 2, 4), 0},
    {"rating_no_quotient_lowest", &SRcmpRating, Rec("z", 0, 5, 0), Rec("a", 0, 1, 3), -1},
    {"rating_quotient_above_none", &SRcmpRating, Rec("a", 0, 1, 3), Rec("z", 0, 5, 0), 1},
    {"rating_no_quotient_ties", &SRcmpRating, Rec("a", 0, 5, 0), Rec("b", 0, 7, 0), -2},
    {"rating_lower", &SRcmpRating, Rec("z", 0, 1, 4), Rec("a", 0, 1, 2), -1},
    {"rating_group_ignored", &SRcmpRating, Rec("a", 9, 3, 1), Rec("a", 1, 3, 1), 0},
    {"rating_negative_second_literal", &SRcmpRating, Rec("a", 0, 1, -2), Rec("a", 0, 0, 1), 1},
    {"rating_zero_and_negative", &SRcmpRating, Rec("a", 0, 0, -5), Rec("b", 0, 0, 3), -2},
    // Products beyond 32 bits: 65536 * 65536 against 1 * 1.
    {"rating_product_overflow_32", &SRcmpRating, Rec("a", 0, 65536, 1), Rec("a", 0, 1, 65536), 1},
    {"rating_extreme_first", &SRcmpRating, Rec("a", 0, INT_MAX, 2), Rec("a", 0, INT_MAX, 1), -1},
    {"rating_extreme_min", &SRcmpRating, Rec("a", 0, INT_MIN, 1), Rec("a", 0, INT_MAX, 1), -1},
    {"rating_extreme_seconds", &SRcmpRating, Rec("a", 0, -1, INT_MAX), Rec("a", 0, 1, INT_MIN), 1},
    {"rating_extreme_equal", &SRcmpRating, Rec("a", 0, INT_MIN, INT_MIN), Rec("b", 0, INT_MAX, INT_MAX),
     -2},
};

INSTANTIATE_TEST_SUITE_P(Cases, OrderingTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<OrderingCase>& info) {
                           return std::string(info.param.label);
                         });

TEST(OrderingTest, OrderingsLeaveTheirArgumentsAlone) {
  StRec lhs = Rec("a", 1, 1, 2);
  lhs.SetInfo("left");
  StRec rhs = Rec("b", 1, 2, 4);
  SRcmpRating(lhs, rhs);
  SRcmpGroupRef(lhs, rhs);
  EXPECT_STREQ(lhs.info, "left");
  EXPECT_STREQ(lhs.name, "a");
  EXPECT_EQ(rhs.info, nullptr);
}

int OtherOrdering(StRec, StRec) { return 0; }

TEST(OrderingTest, RefTwinOfKnowsExactlyTheThreeOrderings) {
  EXPECT_EQ(RefTwinOf(&SRcmpName), &SRcmpNameRef);
  EXPECT_EQ(RefTwinOf(&SRcmpGroup), &SRcmpGroupRef);
  EXPECT_EQ(RefTwinOf(&SRcmpRating), &SRcmpRatingRef);
  EXPECT_EQ(RefTwinOf(&OtherOrdering), nullptr);
  EXPECT_EQ(RefTwinOf(nullptr), nullptr);
}

}  // namespace
