// The selection view: positions, failures, copying and exchange; the
// records behind it are never touched by its housekeeping.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "datalist.h"
#include "list_helpers.h"
#include "slist.h"

namespace {

using Strings = std::vector<std::string>;

// Fixture: a record list a,b,c,d and a view holding a pointer to each of its nodes in order, so
// view position k refers to record position k.
class SListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    records = ListOf({"a", "b", "c", "d"});
    ViewAll(records, view);
  }
  // Returns the record node at a 1-based position; indexing throws for positions outside 1..4.
  DataElm* Node(long pos) { return &records[pos]; }

  DataList records;
  SList view;
};

TEST_F(SListTest, InsertChecksPosition) {
  // Node(2) is record "b"; the view may hold one record several times, as the later names show.
  DataElm* extra = Node(2);
  // The view refuses a bad position with -2, unlike its Delete, which returns -1; on four entries
  // the valid range is 1..5.
  EXPECT_EQ(view.Insert(extra, 0), -2);
  EXPECT_EQ(view.Insert(extra, 6), -2);
  EXPECT_EQ(view.Insert(extra, -1), -2);
  EXPECT_EQ(Names(view), (Strings{"a", "b", "c", "d"}));
  EXPECT_EQ(view.Insert(extra, 5), 0);
  EXPECT_EQ(view.Insert(extra, 1), 0);
  EXPECT_EQ(view.Insert(extra, 4), 0);
  // Trace: inserting at 5 appends b (a,b,c,d,b), at 1 prepends it (b,a,b,c,d,b), at 4 puts it
  // before the old fourth (b,a,b,b,c,d,b).
  EXPECT_EQ(Names(view), (Strings{"b", "a", "b", "b", "c", "d", "b"}));
  EXPECT_TRUE(IsConsistent(view));

  SList empty;
  // On an empty view only position 1 is valid.
  EXPECT_EQ(empty.Insert(extra, 2), -2);
  EXPECT_EQ(empty.Insert(extra, 1), 0);
  EXPECT_EQ(empty.count, 1);
}

TEST_F(SListTest, DeleteByPositionChecksRangeAndLeavesRecords) {
  EXPECT_EQ(view.Delete(0L), -1);
  EXPECT_EQ(view.Delete(5L), -1);
  EXPECT_EQ(view.Delete(2L), 0);
  EXPECT_EQ(view.Delete(3L), 0);
  EXPECT_EQ(Names(view), (Strings{"a", "c"}));
  // Removing view entries leaves the records they point at in place.
  EXPECT_EQ(Names(records), (Strings{"a", "b", "c", "d"}));
  EXPECT_TRUE(IsConsistent(view));
}

TEST_F(SListTest, DeleteByRecordRemovesFirstHolder) {
  // The view now holds "c" at positions 1 and 4; deleting by record removes only the first holder,
  // leaving a,b,c,d.
  view.AddToHead(Node(3));
  EXPECT_EQ(view.Delete(Node(3)), 0);
  EXPECT_EQ(Names(view), (Strings{"a", "b", "c", "d"}));
  DataList other = ListOf({"z"});
  // A record the view does not hold, and nullptr, are both refused with -1 and leave count at 4.
  EXPECT_EQ(view.Delete(&other[1]), -1);
  EXPECT_EQ(view.Delete(static_cast<DataElm*>(nullptr)), -1);
  EXPECT_EQ(view.count, 4);
}

TEST_F(SListTest, IndexingThrowsOutOfRange) {
  // Each entry's elm is the record node at the same position; positions 0, 5 and -2 throw -1.
  EXPECT_EQ(view[1].elm, Node(1));
  EXPECT_EQ(view[4].elm, Node(4));
  EXPECT_EQ(view[3].elm, Node(3));
  for (long pos : {0L, 5L, -2L}) {
    try {
      view[pos];
      ADD_FAILURE() << "no throw at " << pos;
    } catch (int code) {
      EXPECT_EQ(code, -1);
    }
  }
}

TEST_F(SListTest, UnlinkReturnsFollowerAndRefusesHead) {
  SLElm* second = view.head.next->next;
  // Unlink removes a node and returns its follower; for the last node that follower is the head
  // sentinel.
  EXPECT_EQ(view.Unlink(view.head.next), second);
  EXPECT_EQ(view.Unlink(view.head.prev), &view.head);
  // The head and nullptr are refused with nullptr and change nothing.
  EXPECT_EQ(view.Unlink(&view.head), nullptr);
  EXPECT_EQ(view.Unlink(nullptr), nullptr);
  EXPECT_EQ(Names(view), (Strings{"b", "c"}));
  EXPECT_TRUE(IsConsistent(view));
}

TEST_F(SListTest, SwapOfNodesExchangesPointersOnly) {
  SLElm* first = view.head.next;
  SLElm* last = view.head.prev;
  // swap exchanges the record pointers held by two view nodes; the nodes stay in place, so
  // head.next is still first, now referring to "d".
  EXPECT_EQ(view.swap(first, last), 0);
  EXPECT_EQ(view.head.next, first);
  EXPECT_EQ(Names(view), (Strings{"d", "b", "c", "a"}));
}

TEST_F(SListTest, CleaningNeedsNoLiveRecords) {
  // The records are freed before the view is used, so copying, appending, deleting and cleaning
  // the view must not read them.
  auto doomed = std::make_unique<DataList>(ListOf({"x", "y"}));
  SList stale;
  ViewAll(*doomed, stale);
  doomed.reset();  // the records are gone; the view still points at them
  SList copy(stale);
  copy += stale;
  EXPECT_EQ(copy.count, 4);
  EXPECT_EQ(stale.Delete(2L), 0);
  EXPECT_EQ(stale.Clean(), 0);
  EXPECT_EQ(stale.IsEmpty(), 1);
}

TEST_F(SListTest, CopiesHoldTheSamePointers) {
  SList copy(view);
  EXPECT_EQ(Entries(copy), Entries(view));
  // The copy points at the same records but through nodes of its own.
  EXPECT_NE(copy.head.next, view.head.next);

  SList assigned;
  assigned.AddToTail(Node(4));
  assigned = view;
  EXPECT_EQ(Entries(assigned), Entries(view));
  // Assigning an empty temporary clears the target and leaves a consistent ring.
  assigned = SList();
  EXPECT_EQ(assigned.IsEmpty(), 1);
  EXPECT_TRUE(IsConsistent(assigned));
}

TEST_F(SListTest, SelfAssignmentKeepsTheView) {
  SLElm* first = view.head.next;
  SList& alias = view;
  // Self-assignment must keep the original nodes rather than rebuild them.
  view = alias;
  EXPECT_EQ(Names(view), (Strings{"a", "b", "c", "d"}));
  EXPECT_EQ(view.head.next, first);
}

TEST_F(SListTest, AppendingItselfDoublesAndPlusKeepsOperands) {
  // Deleting position 4 and then 3 leaves a,b, which appending itself doubles to a,b,a,b.
  view.Delete(4L);
  view.Delete(3L);
  view += view;
  EXPECT_EQ(Names(view), (Strings{"a", "b", "a", "b"}));
  EXPECT_TRUE(IsConsistent(view));

  SList right;
  right.AddToTail(Node(3));
  // The sum is a new view; the counts show the operands stay at 4 and 1.
  const SList sum = view + right;
  EXPECT_EQ(Names(sum), (Strings{"a", "b", "a", "b", "c"}));
  EXPECT_EQ(view.count, 4);
  EXPECT_EQ(right.count, 1);
}

// The pair gives the sizes of the two views; b is filled in reverse record order so the two views
// differ.
class SListSwapTest : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(SListSwapTest, ExchangesEntriesInConstantSteps) {
  DataList records = ListOf({"a", "b", "c", "d", "e"});
  SList a;
  SList b;
  for (int k = 1; k <= GetParam().first; ++k) a.AddToTail(&records[k]);
  for (int k = GetParam().second; k >= 1; --k) b.AddToTail(&records[k]);
  const std::vector<DataElm*> aEntries = Entries(a);
  const std::vector<DataElm*> bEntries = Entries(b);
  a.Swap(b);
  EXPECT_EQ(Entries(a), bEntries);
  EXPECT_EQ(Entries(b), aEntries);
  EXPECT_TRUE(IsConsistent(a));
  EXPECT_TRUE(IsConsistent(b));
  // Swapping b with itself must change nothing.
  b.Swap(b);
  EXPECT_EQ(Entries(b), aEntries);
  // Adding at each end after the exchange checks that both rings are linked to their own heads.
  a.AddToHead(&records[1]);
  b.AddToTail(&records[1]);
  EXPECT_TRUE(IsConsistent(a));
  EXPECT_TRUE(IsConsistent(b));
}

INSTANTIATE_TEST_SUITE_P(Sizes, SListSwapTest,
                         ::testing::Values(std::make_pair(0, 0), std::make_pair(0, 3),
                                           std::make_pair(2, 0), std::make_pair(1, 1),
                                           std::make_pair(5, 2)),
                         [](const ::testing::TestParamInfo<std::pair<int, int>>& info) {
                           // Builds names such as 5_and_2, since gtest parameter names may hold
                           // only letters, digits and underscores.
                           return std::to_string(info.param.first) + "_and_" +
                                  std::to_string(info.param.second);
                         });

}  // namespace
