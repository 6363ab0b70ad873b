// The owning record list: positions, failures, copying and exchange.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "datalist.h"
#include "list_helpers.h"

namespace {

using Strings = std::vector<std::string>;

// One row of the insertion table: the list before, the 1-based position asked for, whether Insert
// should hand back a node, and the names expected afterwards.
struct InsertCase {
  Strings before;
  // Held as long so that a position beyond int range, such as 1L << 40, reaches Insert unchanged.
  long pos;
  bool accepted;
  Strings after;
};

// Lets gtest name a failing row by its size and position instead of printing the struct's raw
// bytes.
void PrintTo(const InsertCase& c, std::ostream* out) {
  *out << c.before.size() << " elements, position " << c.pos;
}

class DataListInsertTest : public ::testing::TestWithParam<InsertCase> {};

TEST_P(DataListInsertTest, InsertsAtPositionOrRefuses) {
  const InsertCase& c = GetParam();
  DataList list = ListOf(c.before);
  // Insert returns the new node, or nullptr when it refuses the position; the table accepts 1 to
  // count+1, so on two elements position 3 appends and 4 is refused.
  DataElm* node = list.Insert(Record("new"), c.pos);
  EXPECT_EQ(node != nullptr, c.accepted);
  if (node != nullptr) {
    EXPECT_STREQ(node->data.name, "new");
  }
  // A refused insert must leave the names as they were, e.g. {"a","b"} stays {"a","b"} at 0, 4 and
  // -1.
  EXPECT_EQ(Names(list), c.after);
  EXPECT_TRUE(IsConsistent(list));
}

// Row {"a".."e"} at 5 puts the new record before the fifth element, giving a,b,c,d,new,e; the
// empty list accepts only position 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, DataListInsertTest,
    ::testing::Values(InsertCase{{}, 1, true, {"new"}}, InsertCase{{}, 0, false, {}},
                      InsertCase{{}, 2, false, {}}, InsertCase{{"a", "b"}, 1, true, {"new", "a", "b"}},
                      InsertCase{{"a", "b"}, 2, true, {"a", "new", "b"}},
                      InsertCase{{"a", "b"}, 3, true, {"a", "b", "new"}},
                      InsertCase{{"a", "b"}, 0, false, {"a", "b"}},
                      InsertCase{{"a", "b"}, 4, false, {"a", "b"}},
                      InsertCase{{"a", "b"}, -1, false, {"a", "b"}},
                      InsertCase{{"a", "b", "c", "d", "e"}, 5, true, {"a", "b", "c", "d", "new", "e"}},
                      InsertCase{{"a", "b"}, 1L << 40, false, {"a", "b"}}));

TEST(DataListTest, DeleteByPositionChecksRangeAndKeepsOtherNodes) {
  DataList list = ListOf({"a", "b", "c", "d"});
  // Taken before any delete, so the later check can show that the node of "c" keeps its address
  // after positions 2 and 3 are removed.
  DataElm* c = &list[3];
  EXPECT_EQ(list.Delete(0L), -1);
  EXPECT_EQ(list.Delete(5L), -1);
  EXPECT_EQ(list.Delete(-3L), -1);
  EXPECT_EQ(Names(list), (Strings{"a", "b", "c", "d"}));

  // Deleting position 2 ("b") leaves a,c,d, so position 3 is now "d".
  EXPECT_EQ(list.Delete(2L), 0);
  EXPECT_EQ(list.Delete(3L), 0);
  EXPECT_EQ(Names(list), (Strings{"a", "c"}));
  EXPECT_EQ(&list[2], c);  // node handed out earlier is still that element
  EXPECT_EQ(list.NumOfElements(), 2);
  EXPECT_TRUE(IsConsistent(list));
}

TEST(DataListTest, DeleteByNodeRefusesHeadAndNull) {
  DataList list = ListOf({"a", "b"});
  // The head is the ring's sentinel, not a record, so deleting it must fail and leave count at 2.
  EXPECT_EQ(list.Delete(&list.head), -1);
  EXPECT_EQ(list.Delete(static_cast<DataElm*>(nullptr)), -1);
  EXPECT_EQ(list.count, 2);
  // head.prev is the last element, here "b".
  EXPECT_EQ(list.Delete(list.head.prev), 0);
  EXPECT_EQ(Names(list), (Strings{"a"}));
}

TEST(DataListTest, IndexingThrowsOutOfRange) {
  DataList list = ListOf({"a", "b", "c", "d", "e"});
  // Names(list)[pos - 1] turns the 1-based list position into the vector's 0-based index.
  for (long pos = 1; pos <= 5; ++pos) EXPECT_EQ(std::string(list[pos].data.name), Names(list)[pos - 1]);
  for (long pos : {0L, 6L, -1L}) {
    try {
      list[pos];
      ADD_FAILURE() << "no throw at " << pos;
    } catch (int code) {
      EXPECT_EQ(code, -1);
    }
  }
  DataList empty;
  EXPECT_THROW(empty[1], int);
}

TEST(DataListTest, CleanEmptiesAndEndsAddHere) {
  DataList list;
  // Clean on an already empty list still returns 0; IsEmpty answers with the int 1 or 0.
  EXPECT_EQ(list.Clean(), 0);
  EXPECT_EQ(list.IsEmpty(), 1);
  list.AddToTail(Record("b", 0, 0, 1, "info b"));
  list.AddToHead(Record("a"));
  list.AddToTail(Record("c"));
  EXPECT_EQ(Names(list), (Strings{"a", "b", "c"}));
  EXPECT_EQ(list.IsEmpty(), 0);
  EXPECT_EQ(list.Clean(), 0);
  EXPECT_EQ(list.IsEmpty(), 1);
  EXPECT_TRUE(IsConsistent(list));
}

TEST(DataListTest, AddToTailByMoveTakesTheInfo) {
  DataList list;
  // The record gets an info text so the move has an owned pointer to hand over.
  StRec rec = Record("m", 0, 0, 1, "owned text");
  const char* info = rec.info;
  DataElm* node = list.AddToTail(std::move(rec));
  ASSERT_NE(node, nullptr);
  // Same pointer in the node and none left in rec: the text was handed over rather than
  // duplicated.
  EXPECT_EQ(node->data.info, info);
  EXPECT_EQ(rec.info, nullptr);
}

TEST(DataListTest, CopiesHoldTheirOwnRecords) {
  DataList source = ListOf({"a", "b"});
  source[1].data.SetInfo("text");
  DataList copy(source);
  EXPECT_EQ(Names(copy), (Strings{"a", "b"}));
  // Different pointers with equal text show the copy duplicated the info instead of sharing it.
  EXPECT_NE(copy[1].data.info, source[1].data.info);
  EXPECT_STREQ(copy[1].data.info, "text");

  DataList assigned = ListOf({"x", "y", "z"});
  assigned = source;
  EXPECT_EQ(Names(assigned), (Strings{"a", "b"}));
  EXPECT_NE(&assigned[1], &source[1]);
  // Assigning a temporary empties the target, keeps its ring intact and leaves source untouched.
  assigned = DataList();
  EXPECT_EQ(assigned.IsEmpty(), 1);
  EXPECT_TRUE(IsConsistent(assigned));
  EXPECT_EQ(Names(source), (Strings{"a", "b"}));
}

TEST(DataListTest, SelfAssignmentKeepsTheList) {
  DataList list = ListOf({"a", "b"});
  DataElm* first = &list[1];
  DataList& alias = list;
  // Assigning through an alias must not rebuild the list: the first node keeps its address.
  list = alias;
  EXPECT_EQ(Names(list), (Strings{"a", "b"}));
  EXPECT_EQ(&list[1], first);
}

TEST(DataListTest, AppendingItselfDoublesInOrder) {
  DataList list = ListOf({"x", "y"});
  // Source and target are one list here, so each original element must be appended exactly once:
  // x,y becomes x,y,x,y with count 4.
  list += list;
  EXPECT_EQ(Names(list), (Strings{"x", "y", "x", "y"}));
  EXPECT_EQ(list.count, 4);
  EXPECT_TRUE(IsConsistent(list));

  DataList empty;
  empty += empty;
  EXPECT_EQ(empty.IsEmpty(), 1);
}

TEST(DataListTest, PlusLeavesOperandsAlone) {
  const DataList left = ListOf({"a", "b"});
  const DataList right = ListOf({"c"});
  // operator+ builds a new list; both const operands keep their names.
  DataList sum = left + right;
  EXPECT_EQ(Names(sum), (Strings{"a", "b", "c"}));
  EXPECT_EQ(Names(left), (Strings{"a", "b"}));
  EXPECT_EQ(Names(right), (Strings{"c"}));
  EXPECT_TRUE(IsConsistent(sum));
}

// Contents of the two lists to exchange; either may be empty.
struct SwapCase {
  Strings first;
  Strings second;
};

void PrintTo(const SwapCase& c, std::ostream* out) {
  *out << c.first.size() << " and " << c.second.size() << " elements";
}

class DataListSwapTest : public ::testing::TestWithParam<SwapCase> {};

TEST_P(DataListSwapTest, ExchangesElementsAndKeepsNodes) {
  const SwapCase& c = GetParam();
  DataList a = ListOf(c.first);
  DataList b = ListOf(c.second);
  // First nodes are remembered so the test can tell that Swap moved the existing nodes between
  // lists rather than copying records.
  DataElm* aFirst = a.head.next;
  DataElm* bFirst = b.head.next;
  a.Swap(b);
  EXPECT_EQ(Names(a), c.second);
  EXPECT_EQ(Names(b), c.first);
  EXPECT_TRUE(IsConsistent(a));
  EXPECT_TRUE(IsConsistent(b));
  if (!c.second.empty()) {
    EXPECT_EQ(a.head.next, bFirst);
  }
  if (!c.first.empty()) {
    EXPECT_EQ(b.head.next, aFirst);
  }

  // Swapping a list with itself must leave it as it is.
  a.Swap(a);
  EXPECT_EQ(Names(a), c.second);
  a.AddToTail(Record("tail"));  // the rings still work after the exchange
  b.AddToHead(Record("head"));
  EXPECT_TRUE(IsConsistent(a));
  EXPECT_TRUE(IsConsistent(b));
}

// Covers both lists empty, one side empty in each direction, single elements and unequal lengths.
INSTANTIATE_TEST_SUITE_P(Cases, DataListSwapTest,
                         ::testing::Values(SwapCase{{}, {}}, SwapCase{{}, {"a", "b"}},
                                           SwapCase{{"a", "b", "c"}, {}}, SwapCase{{"a"}, {"b"}},
                                           SwapCase{{"a", "b"}, {"c", "d", "e"}}));

}  // namespace
