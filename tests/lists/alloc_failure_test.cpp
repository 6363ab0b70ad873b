// Lists and the sort when memory runs out: refused nodes give the failure
// results, the lists stay consistent and unchanged, nothing leaks.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "datalist/datalist.h"
#include "slist/slist.h"
#include "strec/schecking.h"
#include "tests/lists/failing_allocator.h"
#include "tests/lists/list_helpers.h"

namespace {

using Strings = std::vector<std::string>;
namespace fa = failing_allocator;

// Records that all carry info, so copying one costs a node and a text.
DataList RecordsWithInfo(const Strings& names) {
  // Every record carries info, so copying one record allocates twice, first its node and then its
  // text; SweepRefusals relies on this order.
  DataList list;
  for (const std::string& name : names) list.AddToTail(Record(name.c_str(), 0, 0, 1, "info"));
  return list;
}

TEST(OutOfMemoryTest, SingleInsertsReportNoNode) {
  DataList list = ListOf({"a", "b"});
  const StRec rec = Record("new");
  // Each insert, at position 1, at position 3, at the tail and at the head, has its first
  // allocation refused. Each must return nullptr and leave the list as it was.
  const std::vector<std::function<DataElm*()>> inserts = {
      [&] { return list.Insert(rec, 1); }, [&] { return list.Insert(rec, 3); },
      [&] { return list.AddToTail(rec); }, [&] { return list.AddToHead(rec); }};
  for (const auto& insert : inserts) {
    fa::FailAfter(0);
    EXPECT_EQ(insert(), nullptr);
    EXPECT_TRUE(fa::Refused());
    EXPECT_EQ(Names(list), (Strings{"a", "b"}));
    EXPECT_TRUE(IsConsistent(list));
  }

  StRec moving = Record("moving", 0, 0, 1, "kept");
  fa::FailAfter(0);
  // A refused move-insert must not take the info text from its argument, so moving still holds
  // 'kept'.
  EXPECT_EQ(list.AddToTail(std::move(moving)), nullptr);
  EXPECT_STREQ(moving.info, "kept");
  EXPECT_EQ(list.count, 2);
}

TEST(OutOfMemoryTest, RefusedInfoCopyLeavesListUnchanged) {
  DataList list = ListOf({"a"});
  const StRec rec = Record("new", 0, 0, 1, "text");
  fa::FailAfter(1);  // the node succeeds, its info text does not
  // A refused info text throws std::bad_alloc instead of returning nullptr, and the node already
  // allocated must not stay in the list.
  EXPECT_THROW(list.Insert(rec, 1), std::bad_alloc);
  EXPECT_EQ(Names(list), (Strings{"a"}));
  EXPECT_TRUE(IsConsistent(list));
}

TEST(OutOfMemoryTest, RefusedInfoTextLeavesRecordAndThrowsOnlyFromSetInfo) {
  StRec rec = Record("r", 0, 0, 1, "old");
  fa::FailAfter(0);
  // TrySetInfo reports the refusal by returning false, while SetInfo throws; both keep the old
  // text.
  EXPECT_FALSE(rec.TrySetInfo("new", 3));
  EXPECT_TRUE(fa::Refused());
  EXPECT_STREQ(rec.info, "old");

  fa::FailAfter(0);
  EXPECT_THROW(rec.SetInfo("new"), std::bad_alloc);
  EXPECT_STREQ(rec.info, "old");
}

TEST(OutOfMemoryTest, ViewInsertsReportMinusOne) {
  DataList records = ListOf({"a", "b"});
  SList view;
  ViewAll(records, view);
  const std::vector<std::function<int()>> inserts = {
      [&] { return view.Insert(&records[1], 1); }, [&] { return view.Insert(&records[1], 3); },
      [&] { return view.AddToTail(&records[1]); }, [&] { return view.AddToHead(&records[1]); }};
  for (const auto& insert : inserts) {
    fa::FailAfter(0);
    // SList reports a refused node as -1 instead of a pointer.
    EXPECT_EQ(insert(), -1);
    EXPECT_EQ(Names(view), (Strings{"a", "b"}));
    EXPECT_TRUE(IsConsistent(view));
  }
}

// Runs `copy` with the k-th allocation refused, for every k until it
// succeeds: a refused node must come out as the integer -1, a refused info
// text as std::bad_alloc, and `target` must be left as it was.
template <class List>
void SweepRefusals(List& target, const std::function<void()>& copy, bool infoTexts,
                   const Strings& expected) {
  const Strings before = Names(target);
  // k is the number of allocations allowed before the refusal. The sweep ends at the first k where
  // nothing is refused, meaning the copy needed at most k allocations.
  for (long k = 0;; ++k) {
    fa::FailAfter(k);
    bool nodeRefused = false;
    bool infoRefused = false;
    try {
      copy();
    } catch (int code) {
      EXPECT_EQ(code, -1);
      nodeRefused = true;
    } catch (const std::bad_alloc&) {
      infoRefused = true;
    }
    // The allocator is disarmed before the checks so their own allocations are not refused;
    // Refused() still tells whether this run hit the limit.
    fa::Disarm();
    if (!fa::Refused()) {
      EXPECT_FALSE(nodeRefused || infoRefused);
      EXPECT_EQ(Names(target), expected);
      EXPECT_TRUE(IsConsistent(target));
      // If k = 0 already succeeds, the copy allocated nothing and no refusal was tested.
      EXPECT_GT(k, 0) << "nothing was allocated";
      return;
    }
    // Nodes and info texts alternate when every record carries info.
    EXPECT_TRUE(infoTexts ? (k % 2 == 0 ? nodeRefused : infoRefused) : nodeRefused) << "k " << k;
    EXPECT_EQ(Names(target), before) << "k " << k;
    EXPECT_TRUE(IsConsistent(target)) << "k " << k;
  }
}

TEST(OutOfMemoryTest, RecordListCopiesThrowMinusOneAndKeepTarget) {
  const DataList source = RecordsWithInfo({"a", "b", "c"});
  DataList target = RecordsWithInfo({"x", "y"});
  DataList empty;

  // Copy construction and + build a new list, so only the empty list serves as target while the
  // source must stay intact.
  SweepRefusals(empty, [&] { DataList copy(source); }, true, {});
  SweepRefusals(empty, [&] { DataList sum = source + source; }, true, {});
  SweepRefusals(target, [&] { target += source; }, true, {"x", "y", "a", "b", "c"});
  SweepRefusals(target, [&] { target = source; }, true, {"a", "b", "c"});
  // Appending a list to itself must copy only the three records it had before the call.
  SweepRefusals(target, [&] { target += target; }, true, {"a", "b", "c", "a", "b", "c"});
  EXPECT_EQ(Names(source), (Strings{"a", "b", "c"}));
}

TEST(OutOfMemoryTest, ViewCopiesThrowMinusOneAndKeepTarget) {
  DataList records = ListOf({"a", "b", "c"});
  SList source;
  ViewAll(records, source);
  SList target;
  // Indexing is one-based here: records[3] is 'c', so the target starts as {c}.
  target.AddToTail(&records[3]);
  SList empty;

  SweepRefusals(empty, [&] { SList copy(source); }, false, {});
  SweepRefusals(empty, [&] { SList sum = source + source; }, false, {});
  SweepRefusals(target, [&] { target += source; }, false, {"c", "a", "b", "c"});
  SweepRefusals(target, [&] { target = source; }, false, {"a", "b", "c"});
  SweepRefusals(target, [&] { target += target; }, false, {"a", "b", "c", "a", "b", "c"});
}

TEST(OutOfMemoryTest, KnownOrderingsSortWithoutCopyingRecords) {
  DataList records = RecordsWithInfo({"d", "b", "a", "c", "e", "b"});
  SList view;
  ViewAll(records, view);
  for (StRecOrdering ordering : {&SRcmpName, &SRcmpGroup, &SRcmpRating}) {
    const long before = fa::Allocations();
    EXPECT_EQ(view.qsort(ordering), 0);
    // Each of these orderings costs exactly two allocations, for the pointer arrays, and copies no
    // record or info text.
    EXPECT_EQ(fa::Allocations() - before, 2);  // the two pointer arrays only
  }
}

TEST(OutOfMemoryTest, SortWithoutWorkingMemoryLeavesView) {
  DataList records = ListOf({"c", "a", "b"});
  SList view;
  ViewAll(records, view);
  // Refusing the first or the second pointer array makes qsort return -1 and leave the view as it
  // was.
  for (long k : {0L, 1L}) {
    fa::FailAfter(k);
    EXPECT_EQ(view.qsort(&SRcmpName), -1);
    fa::Disarm();
    EXPECT_EQ(Names(view), (Strings{"c", "a", "b"}));
  }
}

// Takes its records by value, so every comparison copies two StRecs, and those copies can be
// refused.
int CopyingName(StRec lhs, StRec rhs) { return SRcmpNameRef(lhs, rhs); }

TEST(OutOfMemoryTest, RefusedCopyForAnOrderingLeavesView) {
  DataList records = RecordsWithInfo({"c", "a", "b", "d"});
  SList view;
  ViewAll(records, view);
  // The arrays and two more allocations are allowed, then a record copy made for a comparison is
  // refused. The bad_alloc passes out of qsort, and the view keeps its order.
  fa::FailAfter(4);  // the pointer arrays and a few record copies succeed
  EXPECT_THROW(view.qsort(&CopyingName), std::bad_alloc);
  fa::Disarm();
  EXPECT_EQ(Names(view), (Strings{"c", "a", "b", "d"}));
  EXPECT_TRUE(IsConsistent(view));
}

TEST(OutOfMemoryTest, CriteriaTestCopiesNoRecord) {
  const StRec rec = Record("abc", 5, 1, 2, "text");
  const StRec low = Record("a*", 1, 0, 1, "low");
  const StRec high = Record("", 9, 5, 1, "high");
  const long before = fa::Allocations();
  // Checking a record against the low and high bounds allocates nothing.
  EXPECT_EQ(SChecking(rec, low, high), 0);
  EXPECT_EQ(fa::Allocations(), before);
}

}  // namespace
