// Sorting the selection view: results, stability, cost bounds, and safety
// under orderings that contradict themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "datalist/datalist.h"
#include "slist/slist.h"
#include "tests/lists/list_helpers.h"

namespace {

using Strings = std::vector<std::string>;

// Number of CountingName calls; each test resets it before the sort it measures.
long g_calls = 0;

// Takes the records by value as StRecOrdering requires, counts the call and leaves the answer to
// SRcmpNameRef.
int CountingName(StRec lhs, StRec rhs) {
  ++g_calls;
  return SRcmpNameRef(lhs, rhs);
}

// An ordering the sort does not know, so it receives copies.
int DescendingGroup(StRec lhs, StRec rhs) {
  // Equal groups compare as 0 so ties reach the stability checks; a larger group sorts first.
  if (lhs.group == rhs.group) return 0;
  return lhs.group > rhs.group ? -1 : 1;
}

TEST(SortTest, EmptyAndSingleViews) {
  SList empty;
  // An empty view is refused with -1.
  EXPECT_EQ(empty.qsort(&SRcmpName), -1);

  DataList records = ListOf({"only"});
  SList view;
  ViewAll(records, view);
  g_calls = 0;
  // A single entry is already sorted: 0 is returned and the ordering is never called.
  EXPECT_EQ(view.qsort(&CountingName), 0);
  EXPECT_EQ(g_calls, 0);
  // A null ordering is refused even when there would be nothing to compare.
  EXPECT_EQ(view.qsort(nullptr), -1);
}

TEST(SortTest, EqualRecordsKeepTheirOrder) {
  DataList records;
  records.AddToTail(Record("same", 1));
  records.AddToTail(Record("same", 1));
  records.AddToTail(Record("other", 1));
  SList view;
  ViewAll(records, view);
  // Entry pointers are compared rather than names, since the two "same" records are alike in
  // content.
  const std::vector<DataElm*> before = Entries(view);
  EXPECT_EQ(view.qsort(&DescendingGroup), 0);  // all equal by group
  EXPECT_EQ(Entries(view), before);
  EXPECT_EQ(view.qsort(&SRcmpName), 0);
  // By name "other" comes first; the two "same" records tie and must keep their relative order,
  // giving before[2], before[0], before[1].
  EXPECT_EQ(Entries(view), (std::vector<DataElm*>{before[2], before[0], before[1]}));
}

TEST(SortTest, RatingPutsNoQuotientFirstThenQuotientsThenNames) {
  DataList records;
  records.AddToTail(Record("c", 0, 3, 4));
  records.AddToTail(Record("b", 0, 2, 4));
  records.AddToTail(Record("z", 0, 9, 0));
  records.AddToTail(Record("a", 0, 1, 2));
  records.AddToTail(Record("y", 0, -4, 0));
  records.AddToTail(Record("d", 0, -1, 3));
  SList view;
  ViewAll(records, view);
  EXPECT_EQ(view.qsort(&SRcmpRating), 0);
  // The expected order fits reading the last two Record arguments as a quotient: y and z, with 0
  // below, come first, y before z; then d -1/3, a 1/2, b 2/4, c 3/4, with a and b tied at one half
  // and ordered by name.
  EXPECT_EQ(Names(view), (Strings{"y", "z", "d", "a", "b", "c"}));
  EXPECT_EQ(Names(records), (Strings{"c", "b", "z", "a", "y", "d"}));  // list keeps its order
}

// `records` are in name order: a view in their order stays as it is, one in
// the reverse order turns around.
void ExpectAscendingStaysAndDescendingTurns(const DataList& records) {
  // Sorting relinks only view nodes, so both views are checked by entry pointers against the
  // records' own order.
  SList view;
  ViewAll(records, view);
  const std::vector<DataElm*> ascending = Entries(view);
  EXPECT_EQ(view.qsort(&SRcmpName), 0);
  EXPECT_EQ(Entries(view), ascending);

  SList reversed;
  // Walks the records backwards through prev to build the reversed view.
  for (DataElm* node = records.head.prev; node != &records.head; node = node->prev) reversed.AddToTail(node);
  EXPECT_EQ(reversed.qsort(&SRcmpName), 0);
  EXPECT_EQ(Entries(reversed), ascending);
  EXPECT_TRUE(IsConsistent(reversed));
}

TEST(SortTest, AscendingStaysAndDescendingTurns) {
  ExpectAscendingStaysAndDescendingTurns(ListOf({"a", "b", "c", "d", "e"}));
}

TEST(SortTest, RangeSortTouchesOnlyTheRange) {
  DataList records = ListOf({"e", "d", "c", "b", "a"});
  SList view;
  ViewAll(records, view);
  SLElm* second = view.head.next->next;
  SLElm* fourth = second->next->next;
  // QuickSort sorts the inclusive range from second to fourth: e,[d,c,b],a becomes e,[b,c,d],a,
  // and the ends stay put.
  EXPECT_EQ(view.QuickSort(&SRcmpName, second, fourth), 0);
  EXPECT_EQ(Names(view), (Strings{"e", "b", "c", "d", "a"}));

  SList other;
  other.AddToTail(&records[1]);
  EXPECT_EQ(view.QuickSort(&SRcmpName, fourth, second), -1);  // last before first
  // A last node from another view, the head sentinel as first, and nullptr are each refused with
  // -1, and the view stays as it was.
  EXPECT_EQ(view.QuickSort(&SRcmpName, second, other.head.next), -1);
  EXPECT_EQ(view.QuickSort(&SRcmpName, &view.head, fourth), -1);
  EXPECT_EQ(view.QuickSort(&SRcmpName, second, nullptr), -1);
  EXPECT_EQ(Names(view), (Strings{"e", "b", "c", "d", "a"}));
}

TEST(SortTest, LongOrderedViewNeedsNoDeepStack) {
  // Both the sorted and the reversed input of this length are sorted; recursion as deep as the
  // view is long would need 300000 nested calls.
  constexpr int kCount = 300000;
  DataList records;
  char name[16];
  for (int k = 0; k < kCount; ++k) {
    // %07d pads with zeros so that string order equals numeric order: n0000009 sorts before
    // n0000010.
    std::snprintf(name, sizeof name, "n%07d", k);
    records.AddToTail(Record(name));
  }
  ExpectAscendingStaysAndDescendingTurns(records);
}

// Input shapes for the comparison with the standard stable sort.
enum class Shape { kRandom, kSorted, kReversed, kFewDistinct, kAllEqual };

// Builds one record for a shape; kSorted and kReversed use random records that the caller orders
// afterwards.
StRec RandomRec(std::mt19937& random, Shape shape) {
  // Every record is identical, so a stable sort must leave the order untouched.
  if (shape == Shape::kAllEqual) return Record("same", 3, 1, 2);
  if (shape == Shape::kFewDistinct) {
    static const char* const kNames[] = {"a", "b"};
    static const int kRatings[][2] = {{1, 2}, {2, 4}, {3, 0}};
    // One of three rating rows is picked, and independently a name from two and a group from
    // three, so ties are frequent.
    const int* rating = kRatings[random() % 3];
    return Record(kNames[random() % 2], static_cast<int>(random() % 3), rating[0], rating[1]);
  }
  char name[8] = {};
  // Names are 0 to 3 characters drawn from a four-byte set; the zero-filled buffer keeps them
  // terminated.
  const int length = static_cast<int>(random() % 4);
  for (int k = 0; k < length; ++k) name[k] = static_cast<char>("ab\xC0z"[random() % 4]);
  // Second components stay >= 0: negative ones make the rating order
  // inconsistent, which the test of broken orderings covers.
  const int den = static_cast<int>(random() % 7);
  // Group falls in -2..4, the first rating value in -5..19 and den in 0..6.
  return Record(name, static_cast<int>(random() % 7) - 2, static_cast<int>(random() % 25) - 5, den);
}

// Compares through the by-reference twin RefTwinOf gives for cmp, or through cmp itself when it
// gives nullptr; only a negative answer counts as less.
bool LessBy(StRecOrdering cmp, const DataElm* a, const DataElm* b) {
  StRecRefOrdering twin = RefTwinOf(cmp);
  return (twin != nullptr ? twin(a->data, b->data) : cmp(a->data, b->data)) < 0;
}

// One parameter row: an ordering, an input shape and a label used as the test name.
struct SortCase {
  std::string label;
  StRecOrdering ordering;
  Shape shape;
};

void PrintTo(const SortCase& c, std::ostream* out) { *out << c.label; }

class SortMatchesStableSortTest : public ::testing::TestWithParam<SortCase> {};

TEST_P(SortMatchesStableSortTest, SameOrderAsStandardStableSort) {
  const SortCase& c = GetParam();
  auto less = [&c](const DataElm* a, const DataElm* b) { return LessBy(c.ordering, a, b); };
  // Sizes include small views and lengths on both sides of 16 and 32.
  for (int size : {2, 3, 15, 16, 17, 31, 33, 100, 257, 1000, 4099}) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
      // The seed mixes seed and size so each combination gets its own reproducible data.
      std::mt19937 random(seed * 7919 + size);
      DataList records;
      for (int k = 0; k < size; ++k) records.AddToTail(RandomRec(random, c.shape));
      std::vector<DataElm*> input;
      for (DataElm* node = records.head.next; node != &records.head; node = node->next) {
        input.push_back(node);
      }
      // For kSorted and kReversed the input is first stably sorted by the same ordering, then
      // reversed for kReversed, so the view starts in that shape.
      if (c.shape == Shape::kSorted || c.shape == Shape::kReversed) {
        std::stable_sort(input.begin(), input.end(), less);
      }
      if (c.shape == Shape::kReversed) std::reverse(input.begin(), input.end());

      SList view;
      for (DataElm* node : input) view.AddToTail(node);
      std::vector<DataElm*> expected = input;
      // The expectation is std::stable_sort of the same input, so ties must keep their input order
      // just as the standard stable sort keeps them.
      std::stable_sort(expected.begin(), expected.end(), less);

      // ASSERT ends the test at the first mismatch; the message gives size and seed to reproduce
      // it.
      ASSERT_EQ(view.qsort(c.ordering), 0);
      ASSERT_EQ(Entries(view), expected) << "size " << size << " seed " << seed;
      ASSERT_TRUE(IsConsistent(view));
    }
  }
}

// Cross product of four orderings and five shapes, 20 cases labelled like Rating_FewDistinct.
std::vector<SortCase> AllSortCases() {
  const std::pair<const char*, StRecOrdering> orderings[] = {
      {"Name", &SRcmpName}, {"Group", &SRcmpGroup}, {"Rating", &SRcmpRating},
      {"ByValueDescendingGroup", &DescendingGroup}};
  const std::pair<const char*, Shape> shapes[] = {{"Random", Shape::kRandom},
                                                  {"Sorted", Shape::kSorted},
                                                  {"Reversed", Shape::kReversed},
                                                  {"FewDistinct", Shape::kFewDistinct},
                                                  {"AllEqual", Shape::kAllEqual}};
  std::vector<SortCase> cases;
  for (const auto& ordering : orderings) {
    for (const auto& shape : shapes) {
      cases.push_back({std::string(ordering.first) + "_" + shape.first, ordering.second, shape.second});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(OrderingsAndShapes, SortMatchesStableSortTest,
                         ::testing::ValuesIn(AllSortCases()),
                         [](const ::testing::TestParamInfo<SortCase>& info) { return info.param.label; });

TEST(SortTest, ComparisonsStayWithinNLogN) {
  constexpr int kCount = 4096;
  // For 4096 entries the bound is 4096 * 12 + 4096 = 53248 comparisons.
  const double bound = kCount * std::log2(static_cast<double>(kCount)) + kCount;
  for (Shape shape : {Shape::kRandom, Shape::kSorted, Shape::kReversed, Shape::kAllEqual}) {
    std::mt19937 random(42);
    DataList records;
    for (int k = 0; k < kCount; ++k) records.AddToTail(RandomRec(random, shape));
    std::vector<DataElm*> input;
    for (DataElm* node = records.head.next; node != &records.head; node = node->next) {
      input.push_back(node);
    }
    // Sorted and reversed inputs are prepared in name order, the order the counted sort uses.
    auto less = [](const DataElm* a, const DataElm* b) { return SRcmpNameRef(a->data, b->data) < 0; };
    if (shape == Shape::kSorted || shape == Shape::kReversed) std::stable_sort(input.begin(), input.end(), less);
    if (shape == Shape::kReversed) std::reverse(input.begin(), input.end());
    SList view;
    for (DataElm* node : input) view.AddToTail(node);
    g_calls = 0;
    EXPECT_EQ(view.qsort(&CountingName), 0);
    EXPECT_LE(g_calls, bound) << "shape " << static_cast<int>(shape);
  }
}

// Orderings that break the rules a sort relies on.
std::uint32_t g_noise = 1;
int RandomAnswer(StRec, StRec) {
  // The state is a 32-bit unsigned that wraps on overflow and starts at 1, so the answers repeat
  // from run to run.
  g_noise = g_noise * 1664525u + 1013904223u;
  return static_cast<int>(g_noise >> 30) - 1;  // -1, 0, 1 or 2
}
// Always answering less, or always greater, contradicts itself as soon as a pair is compared both
// ways.
int AlwaysBelow(StRec, StRec) { return -1; }
int AlwaysAbove(StRec, StRec) { return 1; }
int RockPaperScissors(StRec lhs, StRec rhs) {
  // Trace with groups 0, 1, 2: 1 vs 0 gives gap 1 and answer 1, 2 vs 1 likewise, and 0 vs 2 gives
  // ((-2) % 3 + 3) % 3 = 1, so each group beats the next in a cycle.
  const int gap = ((lhs.group - rhs.group) % 3 + 3) % 3;
  return gap == 0 ? 0 : (gap == 1 ? 1 : -1);
}

struct BrokenOrdering {
  const char* label;
  StRecOrdering ordering;
};

void PrintTo(const BrokenOrdering& c, std::ostream* out) { *out << c.label; }

class InconsistentOrderingTest : public ::testing::TestWithParam<BrokenOrdering> {};

TEST_P(InconsistentOrderingTest, ViewKeepsTheSameEntries) {
  // Short views many times over: a sort that trusts the ordering runs off
  // the start of its array there first.
  std::vector<int> sizes(300, 0);
  // 300 sizes cycling through 2..41, followed by three larger views.
  for (std::size_t k = 0; k < sizes.size(); ++k) sizes[k] = 2 + static_cast<int>(k % 40);
  for (int size : {100, 1000, 5000}) sizes.push_back(size);
  for (int size : sizes) {
    DataList records;
    // Negative second components make the rating order itself inconsistent.
    for (int k = 0; k < size; ++k) records.AddToTail(Record("r", k % 11, k % 7 - 3, k % 5 - 2));
    SList view;
    ViewAll(records, view);
    std::vector<DataElm*> before = Entries(view);

    // Even with a contradictory ordering, qsort must return 0.
    EXPECT_EQ(view.qsort(GetParam().ordering), 0);

    std::vector<DataElm*> after = Entries(view);
    ASSERT_TRUE(IsConsistent(view));
    // Sorting both pointer vectors compares the entries as multisets: no entry may be lost or
    // duplicated, whatever order the sort left.
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, before) << "size " << size;
    // Sorting the view never changes the number of records.
    EXPECT_EQ(records.count, size);
  }
}

INSTANTIATE_TEST_SUITE_P(Orderings, InconsistentOrderingTest,
                         ::testing::Values(BrokenOrdering{"RandomAnswer", &RandomAnswer},
                                           BrokenOrdering{"AlwaysBelow", &AlwaysBelow},
                                           BrokenOrdering{"AlwaysAbove", &AlwaysAbove},
                                           BrokenOrdering{"RockPaperScissors", &RockPaperScissors},
                                           BrokenOrdering{"RatingNegativeSeconds", &SRcmpRating}),
                         [](const ::testing::TestParamInfo<BrokenOrdering>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
