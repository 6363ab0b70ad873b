// The criteria of a select as SQL conditions, read from criteria texts
// exactly as GetCrit leaves them, odd forms included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "requanfunc/criteria.h"
#include "server/store/scan_filter.h"

namespace {

// Two dialects: parameters written as "$n" with an "::int8" cast, or as "?n" with no cast; only
// the first also gets a LIKE condition with the whole pattern, as the test below shows.
const SqlDialect kDollar = {"$", "::int8", true};
const SqlDialect kQuestion = {"?", "", false};

// Renders the bound values as one comma-separated line, numbers bare and names quoted, so a case
// can compare them as a single string.
std::string Values(const ScanFilter& filter) {
  std::string text;
  for (const ScanValue& value : filter.values) {
    if (!text.empty()) text += ",";
    text += value.kind == ScanValue::Kind::kInt32 ? std::to_string(value.number) : "'" + value.name + "'";
  }
  return text;
}

// GetCrit writes into its text, so it gets a copy; it must return 0, and database 7 makes every
// filter begin with "db = ?1" and the value 7.
ScanFilter FilterOf(const std::string& criteria, const SqlDialect& dialect) {
  ScanCriteria pair;
  std::string text = criteria;
  EXPECT_EQ(GetCrit(text.data(), pair.low, pair.high), 0);
  return BuildScanFilter(7, &pair, dialect);
}

struct Case {
  const char* criteria;
  const char* where;  // in the "?" dialect
  const char* values;
};

// The record's rating with its second component made positive.
#define SIGNED_NUM "(CASE WHEN rating_den < 0 THEN -rating_num ELSE rating_num END)"

// Worked cases: "name=ab*" becomes the range ab to ac; "a*b*c" keeps only the prefix before its
// first star; "*ab" has no prefix and adds no name condition; "group=-4" reads as 0 to 4;
// "rating=1.2-3.4" binds 2 and 1 for the low side (num * 2 >= 1 * |den|) and 4 and 3 for the high
// side.
TEST(ScanFilter, ReadsEachCriterionAsTheMatcherDoes) {
  const Case cases[] = {
      {"", "db = ?1", "7"},
      {"name=abc", "db = ?1 AND name = ?2", "7,'abc'"},
      {"name=ab*", "db = ?1 AND name >= ?2 AND name < ?3", "7,'ab','ac'"},
      {"name=a*b*c", "db = ?1 AND name >= ?2 AND name < ?3", "7,'a','b'"},
      {"name=*ab", "db = ?1", "7"},
      {"name=*", "db = ?1", "7"},
      {"name=", "db = ?1", "7"},
      {"name=a\xFF\xFF*", "db = ?1 AND name >= ?2 AND name < ?3", "7,'a\xFF\xFF','b'"},
      {"name=\xFF*", "db = ?1 AND name >= ?2", "7,'\xFF'"},
      {"group=3-7", "db = ?1 AND grp BETWEEN ?2 AND ?3", "7,3,7"},
      {"group=7-3", "db = ?1 AND grp BETWEEN ?2 AND ?3", "7,7,3"},
      {"group=-4", "db = ?1 AND grp BETWEEN ?2 AND ?3", "7,0,4"},
      {"group=1--5", "db = ?1 AND grp BETWEEN ?2 AND ?3", "7,1,-5"},
      {"group=*", "db = ?1", "7"},
      {"rating=*", "db = ?1", "7"},
      {"rating=5", "db = ?1", "7"},
      {"rating=1.2-3.4",
       "db = ?1 AND rating_den <> 0 AND " SIGNED_NUM " * ?2 >= ?3 * abs(rating_den) AND "
       "(rating_den = 0 OR " SIGNED_NUM " * ?4 <= ?5 * abs(rating_den))",
       "7,2,1,4,3"},
      {"rating=*-3.4", "db = ?1 AND (rating_den = 0 OR " SIGNED_NUM " * ?2 <= ?3 * abs(rating_den))", "7,4,3"},
      {"rating=1.2-*", "db = ?1 AND rating_den <> 0 AND " SIGNED_NUM " * ?2 >= ?3 * abs(rating_den)", "7,2,1"},
      // A zero second component: every rating passes the low side, only
      // ratings without quotient pass the high side.
      {"rating=3.0", "db = ?1 AND rating_den = 0", "7"},
      {"rating=1.2-3.-4", "db = ?1 AND rating_den <> 0 AND " SIGNED_NUM " * ?2 >= ?3 * abs(rating_den)", "7,2,1"},
      {"name=x* group=2 rating=0.0-1.1 end group=9",
       "db = ?1 AND name >= ?2 AND name < ?3 AND (rating_den = 0 OR " SIGNED_NUM " * ?4 <= ?5 * abs(rating_den)) AND "
       "grp BETWEEN ?6 AND ?7",
       "7,'x','y',1,1,2,2"},
  };
  // Every case is built in the "?" dialect, the one the expected texts are written in.
  for (const Case& c : cases) {
    const ScanFilter filter = FilterOf(c.criteria, kQuestion);
    EXPECT_EQ(filter.where, c.where) << c.criteria;
    EXPECT_EQ(Values(filter), c.values) << c.criteria;
  }
}

#undef SIGNED_NUM

// The backslash is an ordinary byte, so the range runs from "a%_\" to "a%_]" (0x5C plus one),
// while the LIKE pattern escapes %, _ and the backslash and turns each star into %.
TEST(ScanFilter, AnEngineThatMatchesBytesAlsoGetsTheWholePatternWithItsWildcardsLiteral) {
  const ScanFilter filter = FilterOf("name=a%_\\*x*", kDollar);
  EXPECT_EQ(filter.where, "db = $1 AND name >= $2 AND name < $3 AND name LIKE $4");
  EXPECT_EQ(Values(filter), "7,'a%_\\','a%_]','a\\%\\_\\\\%x%'");
  EXPECT_EQ(FilterOf("rating=1.2-*", kDollar).where,
            "db = $1 AND rating_den <> 0 AND (CASE WHEN rating_den < 0 THEN -rating_num::int8 ELSE rating_num::int8 END) * $2 >= "
            "$3::int8 * abs(rating_den::int8)");
}

TEST(ScanFilter, NoCriteriaReadsTheWholeDatabase) {
  // Without criteria the filter is the database condition alone, with the database number as its
  // only value.
  const ScanFilter filter = BuildScanFilter(-3, nullptr, kDollar);
  EXPECT_EQ(filter.where, "db = $1");
  EXPECT_EQ(Values(filter), "-3");
}

// The last byte is raised by one after trailing 0xFF bytes are dropped; with nothing left, as for
// "\xFF\xFF" or the empty text, there is no upper bound and the filter keeps only a lower one.
TEST(ScanFilter, NextPrefixDropsTrailingFullBytes) {
  std::string next;
  EXPECT_TRUE(NextPrefix("ab", next));
  EXPECT_EQ(next, "ac");
  EXPECT_TRUE(NextPrefix("a\x7F", next));
  EXPECT_EQ(next, "a\x80");
  EXPECT_TRUE(NextPrefix("a\xFE\xFF", next));
  EXPECT_EQ(next, "a\xFF");
  EXPECT_FALSE(NextPrefix("\xFF\xFF", next));
  EXPECT_FALSE(NextPrefix("", next));
}

}  // namespace
