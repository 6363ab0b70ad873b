// Listing the selection on the console: fields, sort key, buffering.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "requanfunc/listing.h"
#include "requanfunc/listing_options.h"
#include "tests/listing/selection_fixture.h"

namespace {

using Names = std::vector<std::string>;

// Records in an order that is none of the three sort orders.
void AddMixedRecords(Selection& s) {
  // The records are in an order that matches no sort key, so any reordering by SPrintS shows both
  // in the output and in Names().
  s.Add("b", 2, 3, 25, "x y");
  s.Add("a", -1, -7, 0);
  s.Add("c", 0, 10, 200, "");
  s.Add("d", 1, 7, -2, "\tlast");
}

// Lists the whole view with no per-line flushing, expects result 0 and returns the text that was
// written.
std::string Listing(Selection& s, unsigned char fieldMask, unsigned char sortMask) {
  std::ostringstream out;
  EXPECT_EQ(SPrintS(s.view, fieldMask, sortMask, out, false), 0);
  return out.str();
}

struct FieldsCase {
  unsigned char fieldMask;
  const char* output;
};

// Gives gtest a short parameter label, the field mask as a number, for failure messages.
void PrintTo(const FieldsCase& c, std::ostream* os) { *os << "fields " << int{c.fieldMask}; }

class ConsoleFields : public ::testing::TestWithParam<FieldsCase> {};

TEST_P(ConsoleFields, WritesTheChosenFieldsInTheirFixedOrder) {
  Selection s;
  AddMixedRecords(s);
  EXPECT_EQ(Listing(s, GetParam().fieldMask, 0), GetParam().output);
  // A listing with sort mask 0 must leave the view's own order unchanged.
  EXPECT_EQ(s.Names(), (Names{"b", "a", "c", "d"}));
}

// Each line starts with ' > '. Name, group and rating are each followed by a tab, and info comes
// last with no tab after it, so mask 0 gives ' > ' and a newline. A rating is printed as
// numerator, dot, denominator with no division: 7 over -2 shows as 7.-2.
INSTANTIATE_TEST_SUITE_P(
    Masks, ConsoleFields,
    ::testing::Values(
        FieldsCase{0, " > \n > \n > \n > \n"},
        FieldsCase{kFieldName, " > b\t\n > a\t\n > c\t\n > d\t\n"},
        FieldsCase{kFieldGroup, " > 2\t\n > -1\t\n > 0\t\n > 1\t\n"},
        FieldsCase{kFieldRating, " > 3.25\t\n > -7.0\t\n > 10.200\t\n > 7.-2\t\n"},
        FieldsCase{kFieldInfo, " > x y\n > \n > \n > \tlast\n"},
        FieldsCase{kFieldName | kFieldInfo, " > b\tx y\n > a\t\n > c\t\n > d\t\tlast\n"},
        FieldsCase{kFieldName | kFieldGroup | kFieldRating | kFieldInfo,
                   " > b\t2\t3.25\tx y\n > a\t-1\t-7.0\t\n > c\t0\t10.200\t\n > d\t1\t7.-2\t\tlast\n"}));

struct SortCase {
  unsigned char sortMask;
  Names order;
};

void PrintTo(const SortCase& c, std::ostream* os) { *os << "sort " << int{c.sortMask}; }

class ConsoleSort : public ::testing::TestWithParam<SortCase> {};

TEST_P(ConsoleSort, SortsByTheFirstKeyOfTheMaskAndKeepsTheOrder) {
  Selection s;
  AddMixedRecords(s);
  std::string expected;
  // Only the name field is listed, so each expected line is the name followed by a tab.
  for (const std::string& name : GetParam().order) expected += " > " + name + "\t\n";
  EXPECT_EQ(Listing(s, kFieldName, GetParam().sortMask), expected);
  EXPECT_EQ(s.Names(), GetParam().order);
}

// Group order: a -1, c 0, d 1, b 2. Rating order: a (no quotient) first,
// then d (7/-2, a negative quotient), c (10/200) and b (3/25).
INSTANTIATE_TEST_SUITE_P(
    Masks, ConsoleSort,
    ::testing::Values(SortCase{0, {"b", "a", "c", "d"}}, SortCase{kFieldInfo, {"b", "a", "c", "d"}},
                      SortCase{kFieldName, {"a", "b", "c", "d"}}, SortCase{kFieldGroup, {"a", "c", "d", "b"}},
                      SortCase{kFieldRating, {"a", "d", "c", "b"}},
                      SortCase{kFieldName | kFieldRating, {"a", "b", "c", "d"}},
                      SortCase{kFieldGroup | kFieldRating | kFieldInfo, {"a", "c", "d", "b"}}));

TEST(ConsoleListing, ALaterListingWithoutKeyKeepsTheSortedOrder) {
  Selection s;
  AddMixedRecords(s);
  // The group sort reorders the view itself, so the next listing with no key shows the group
  // order.
  Listing(s, 0, kFieldGroup);
  EXPECT_EQ(Listing(s, kFieldName | kFieldGroup, 0), " > a\t-1\t\n > c\t0\t\n > d\t1\t\n > b\t2\t\n");
}

TEST(ConsoleListing, AnEmptySelectionPrintsNothing) {
  Selection s;
  // An empty view gives empty output, even when a sort key is given.
  EXPECT_EQ(Listing(s, kFieldName | kFieldInfo, kFieldName), "");
}

TEST(ConsoleListing, ALongListingComesOutWhole) {
  Selection s;
  std::string expected;
  for (int i = 0; i < 20000; ++i) {
    const std::string name = "record" + std::to_string(i);
    // Even records get the info text 'even' and odd ones get none; a missing info prints nothing
    // after the rating's tab.
    s.Add(name.c_str(), i, -i, i % 7, i % 2 == 0 ? "even" : nullptr);
    expected += " > " + name + "\t" + std::to_string(i) + "\t" + std::to_string(-i) + "." + std::to_string(i % 7) +
                "\t" + (i % 2 == 0 ? "even" : "") + "\n";
  }
  // Mask 15 lists every field here, as the expected lines show; 20000 lines check that no part of
  // a long output is lost.
  EXPECT_EQ(Listing(s, 15, 0), expected);
}

// Records what the stream had received each time it was flushed.
class FlushRecorder : public std::stringbuf {
 public:
  std::vector<std::string> flushes;

 protected:
  // The ostream calls this on every flush; it stores the whole text written so far and returns 0
  // for success.
  int sync() override {
    flushes.push_back(str());
    return 0;
  }
};

TEST(ConsoleListing, FlushesEachLineOnlyWhenAskedTo) {
  Selection s;
  AddMixedRecords(s);
  const Names lines{" > b\t\n", " > a\t\n", " > c\t\n", " > d\t\n"};
  {
    FlushRecorder sink;
    std::ostream out(&sink);
    // With flushing on, for each line some flush must have seen exactly the text up to and
    // including that line.
    SPrintS(s.view, kFieldName, 0, out, true);
    std::string shown;
    for (const std::string& line : lines) {
      shown += line;
      EXPECT_NE(std::find(sink.flushes.begin(), sink.flushes.end(), shown), sink.flushes.end()) << shown;
    }
  }
  {
    FlushRecorder sink;
    std::ostream out(&sink);
    SPrintS(s.view, kFieldName, 0, out, false);
    // With flushing off there is exactly one flush, and it holds all four lines at once.
    EXPECT_EQ(sink.flushes, (Names{lines[0] + lines[1] + lines[2] + lines[3]}));
  }
}

// Every byte a terminal acts on, in a name and in an info text; the tab and
// bytes from 128 up (letters of the listing's code page) stay as they are.
TEST(ConsoleListing, ShowsControlBytesInCaretFormOnlyOnATerminal) {
  std::string controls;
  // Bytes 1 to 31 and 127; byte 0 cannot appear inside a C string.
  for (int c = 1; c < 32; ++c) controls += static_cast<char>(c);
  controls += '\x7f';
  Selection s;
  s.Add("a\x1b]0;title\x07" "b\rc\x7f", 1, 2, 3, controls.c_str());
  s.Add("\xc0\xff\x80plain", 4, 5, 6, "\x1b[2J");
  // In caret form a byte below 32 shows as ^ followed by that byte plus 64, and 127 shows as ^?.
  // The tab is left as it is, which is why the sequence reads ^H, tab, ^J.
  const std::string visible =
      " > a^[]0;title^Gb^Mc^?\t1\t2.3\t"
      "^A^B^C^D^E^F^G^H\t^J^K^L^M^N^O^P^Q^R^S^T^U^V^W^X^Y^Z^[^\\^]^^^_^?\n"
      " > \xc0\xff\x80plain\t4\t5.6\t^[[2J\n";
  const std::string raw = std::string(" > a\x1b]0;title\x07" "b\rc\x7f\t1\t2.3\t") + controls +
                          "\n > \xc0\xff\x80plain\t4\t5.6\t\x1b[2J\n";
  struct Case {
    ConsoleStyle style;
    const std::string& expected;
  };
  // Only the second value of the style decides between caret form and raw bytes; the first value
  // has no effect on the text.
  for (const Case& c : {Case{{true, true}, visible}, Case{{false, true}, visible}, Case{{false, false}, raw},
                        Case{{true, false}, raw}}) {
    std::ostringstream out;
    SPrintS(s.view, 15, 0, out, c.style);
    EXPECT_EQ(out.str(), c.expected) << c.style.flushEachLine << c.style.visibleControlBytes;
  }
  std::ostringstream sorted;
  // Passing true, as the flushing test does, also gives caret form, here in a listing sorted by
  // name.
  SPrintS(s.view, kFieldName, kFieldName, sorted, true);
  EXPECT_EQ(sorted.str(), " > a^[]0;title^Gb^Mc^?\t\n > \xc0\xff\x80plain\t\n");
}

}  // namespace
