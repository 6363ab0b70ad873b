// Both lists of the client, the owning record list and the selection view,
// through one suite: positions, failures, copying, exchange and the pool.
// What only one of them offers follows the shared suite.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "datalist/datalist.h"
#include "slist/slist.h"
#include "tests/lists/list_helpers.h"

namespace {

using Strings = std::vector<std::string>;

// How a suite builds elements of each list kind. The view's elements point
// into a record list that `Kind` keeps for as long as the test runs.
template <class List>
struct Kind;

template <>
struct Kind<DataList> {
  using Element = StRec;
  Element Make(const std::string& name) { return Record(name.c_str()); }
  static bool Insert(DataList& list, const Element& element, long pos) {
    return list.Insert(element, pos) != nullptr;
  }
  static bool AddPooled(DataList& list, const Element& element) {
    return list.AddToTailPacked(element, element.name, kNameSize) != nullptr;
  }
  // A copy holds records of its own, info texts included.
  static void ExpectOwnCopy(DataList& copy, DataList& source) {
    for (long pos = 1; pos <= source.count; ++pos) {
      EXPECT_NE(&copy[pos], &source[pos]);
      if (source[pos].data.info != nullptr) {
        EXPECT_NE(copy[pos].data.info, source[pos].data.info);
        EXPECT_STREQ(copy[pos].data.info, source[pos].data.info);
      }
    }
  }
};

template <>
struct Kind<SList> {
  using Element = DataElm*;
  Element Make(const std::string& name) { return records.AddToTail(Record(name.c_str())); }
  static bool Insert(SList& list, Element element, long pos) {
    const int result = list.Insert(element, pos);
    EXPECT_TRUE(result == 0 || result == -2) << "a refused position is -2";
    return result == 0;
  }
  static bool AddPooled(SList& list, Element element) { return list.AddToTailPooled(element) == 0; }
  // A copy has nodes of its own that point at the same records.
  static void ExpectOwnCopy(SList& copy, SList& source) {
    EXPECT_EQ(Entries(copy), Entries(source));
    for (long pos = 1; pos <= source.count; ++pos) EXPECT_NE(&copy[pos], &source[pos]);
  }

  DataList records;
};

template <class List>
class ListTest : public ::testing::Test {
 protected:
  using K = Kind<List>;

  List Of(const Strings& names) {
    List list;
    for (const std::string& name : names) list.AddToTail(kind_.Make(name));
    return list;
  }
  typename K::Element Make(const std::string& name) { return kind_.Make(name); }
  // Appends `names` with nodes from the list's pool.
  void AddPooled(List& list, const Strings& names) {
    for (const std::string& name : names) ASSERT_TRUE(K::AddPooled(list, kind_.Make(name)));
  }

 private:
  K kind_;
};

using ListKinds = ::testing::Types<DataList, SList>;
class ListKindNames {
 public:
  template <class List>
  static std::string GetName(int) {
    return std::is_same<List, DataList>::value ? "DataList" : "SList";
  }
};
TYPED_TEST_SUITE(ListTest, ListKinds, ListKindNames);

TYPED_TEST(ListTest, InsertsAtPositionOrRefuses) {
  struct Case {
    Strings before;
    long pos;
    bool accepted;
    Strings after;
  };
  for (const Case& c : {
           Case{{}, 1, true, {"new"}},
           Case{{}, 0, false, {}},
           Case{{}, 2, false, {}},
           Case{{"a", "b"}, 1, true, {"new", "a", "b"}},
           Case{{"a", "b"}, 2, true, {"a", "new", "b"}},
           Case{{"a", "b"}, 3, true, {"a", "b", "new"}},
           Case{{"a", "b"}, 0, false, {"a", "b"}},
           Case{{"a", "b"}, 4, false, {"a", "b"}},
           Case{{"a", "b"}, -1, false, {"a", "b"}},
           Case{{"a", "b", "c", "d", "e"}, 5, true, {"a", "b", "c", "d", "new", "e"}},
           Case{{"a", "b"}, 1L << 40, false, {"a", "b"}},
       }) {
    SCOPED_TRACE(std::to_string(c.before.size()) + " elements, position " + std::to_string(c.pos));
    TypeParam list = this->Of(c.before);
    EXPECT_EQ(Kind<TypeParam>::Insert(list, this->Make("new"), c.pos), c.accepted);
    EXPECT_EQ(Names(list), c.after);
    EXPECT_TRUE(IsConsistent(list));
  }
}

TYPED_TEST(ListTest, DeleteByPositionChecksRangeAndKeepsOtherNodes) {
  TypeParam list = this->Of({"a", "b", "c", "d"});
  auto* c = &list[3];
  for (long pos : {0L, 5L, -3L}) EXPECT_EQ(list.Delete(pos), -1) << pos;
  EXPECT_EQ(Names(list), (Strings{"a", "b", "c", "d"}));

  EXPECT_EQ(list.Delete(2L), 0);
  EXPECT_EQ(list.Delete(3L), 0);
  EXPECT_EQ(Names(list), (Strings{"a", "c"}));
  EXPECT_EQ(&list[2], c);  // a node handed out earlier is still that element
  EXPECT_EQ(list.NumOfElements(), 2);
  EXPECT_TRUE(IsConsistent(list));
}

TYPED_TEST(ListTest, IndexingWalksFromTheNearerEndAndThrowsOutOfRange) {
  TypeParam list = this->Of({"a", "b", "c", "d", "e"});
  for (long pos = 1; pos <= 5; ++pos) {
    auto* node = list.head.next;
    for (long k = 1; k < pos; ++k) node = node->next;
    EXPECT_EQ(&list[pos], node) << pos;
  }
  for (long pos : {0L, 6L, -1L}) {
    try {
      list[pos];
      ADD_FAILURE() << "no throw at " << pos;
    } catch (int code) {
      EXPECT_EQ(code, -1);
    }
  }
  TypeParam empty;
  EXPECT_THROW(empty[1], int);
}

TYPED_TEST(ListTest, CleanEmptiesAndBothEndsAdd) {
  TypeParam list;
  EXPECT_EQ(list.Clean(), 0);
  EXPECT_EQ(list.IsEmpty(), 1);
  list.AddToTail(this->Make("b"));
  list.AddToHead(this->Make("a"));
  list.AddToTail(this->Make("c"));
  EXPECT_EQ(Names(list), (Strings{"a", "b", "c"}));
  EXPECT_EQ(list.IsEmpty(), 0);
  EXPECT_EQ(list.Clean(), 0);
  EXPECT_EQ(list.IsEmpty(), 1);
  EXPECT_TRUE(IsConsistent(list));
}

TYPED_TEST(ListTest, CopiesHoldTheirOwnNodes) {
  TypeParam source = this->Of({"a", "b"});
  TypeParam copy(source);
  EXPECT_EQ(Names(copy), (Strings{"a", "b"}));
  Kind<TypeParam>::ExpectOwnCopy(copy, source);

  TypeParam assigned = this->Of({"x", "y", "z"});
  assigned = source;
  EXPECT_EQ(Names(assigned), (Strings{"a", "b"}));
  Kind<TypeParam>::ExpectOwnCopy(assigned, source);
  assigned = TypeParam();
  EXPECT_EQ(assigned.IsEmpty(), 1);
  EXPECT_TRUE(IsConsistent(assigned));
  EXPECT_EQ(Names(source), (Strings{"a", "b"}));
}

TYPED_TEST(ListTest, SelfAssignmentKeepsTheList) {
  TypeParam list = this->Of({"a", "b"});
  auto* first = &list[1];
  TypeParam& alias = list;
  list = alias;
  EXPECT_EQ(Names(list), (Strings{"a", "b"}));
  EXPECT_EQ(&list[1], first);
}

TYPED_TEST(ListTest, AppendingItselfDoublesAndPlusKeepsOperands) {
  TypeParam list = this->Of({"x", "y"});
  list += list;
  EXPECT_EQ(Names(list), (Strings{"x", "y", "x", "y"}));
  EXPECT_EQ(list.count, 4);
  EXPECT_TRUE(IsConsistent(list));

  TypeParam empty;
  empty += empty;
  EXPECT_EQ(empty.IsEmpty(), 1);

  const TypeParam right = this->Of({"c"});
  const TypeParam sum = list + right;
  EXPECT_EQ(Names(sum), (Strings{"x", "y", "x", "y", "c"}));
  EXPECT_EQ(Names(list), (Strings{"x", "y", "x", "y"}));
  EXPECT_EQ(Names(right), (Strings{"c"}));
  EXPECT_TRUE(IsConsistent(sum));
}

TYPED_TEST(ListTest, SwapExchangesElementsAndKeepsNodes) {
  struct Case {
    Strings first;
    Strings second;
  };
  for (const Case& c : {Case{{}, {}}, Case{{}, {"a", "b"}}, Case{{"a", "b", "c"}, {}}, Case{{"a"}, {"b"}},
                        Case{{"a", "b"}, {"c", "d", "e"}}}) {
    SCOPED_TRACE(std::to_string(c.first.size()) + " and " + std::to_string(c.second.size()) + " elements");
    TypeParam a = this->Of(c.first);
    TypeParam b = this->Of(c.second);
    auto* aFirst = a.head.next;
    auto* bFirst = b.head.next;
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

    a.Swap(a);
    EXPECT_EQ(Names(a), c.second);
    a.AddToTail(this->Make("tail"));  // the rings still work after the exchange
    b.AddToHead(this->Make("head"));
    EXPECT_TRUE(IsConsistent(a));
    EXPECT_TRUE(IsConsistent(b));
  }
}

// Pooled and heap nodes side by side: each goes back the way it came,
// whether deleted one by one, exchanged or cleaned (the sanitizer build
// sees a node freed the wrong way).
TYPED_TEST(ListTest, PooledAndHeapNodesMixedGoBackTheWayTheyCame) {
  TypeParam list;
  this->AddPooled(list, {"p0", "p1", "p2", "p3"});
  list.AddToHead(this->Make("heap head"));
  Kind<TypeParam>::Insert(list, this->Make("heap middle"), 3);
  EXPECT_EQ(list.Delete(2L), 0);  // pooled p0
  EXPECT_EQ(list.Delete(1L), 0);  // the heap head
  EXPECT_EQ(Names(list), (Strings{"heap middle", "p1", "p2", "p3"}));
  EXPECT_TRUE(IsConsistent(list));

  TypeParam other;
  this->AddPooled(other, {"q0"});
  other.Swap(list);
  EXPECT_EQ(Names(other), (Strings{"heap middle", "p1", "p2", "p3"}));
  EXPECT_EQ(other.Delete(4L), 0);  // p3, from the pool that came with the exchange
  EXPECT_EQ(other.Clean(), 0);
  this->AddPooled(other, {"r0", "r1"});  // the pool serves again after Clean
  EXPECT_EQ(Names(other), (Strings{"r0", "r1"}));
  EXPECT_EQ(Names(list), (Strings{"q0"}));
}

// reselect gives view nodes back to the pool, as a deleted packed record
// does; the next pooled appends take them again before the pool grows.
TYPED_TEST(ListTest, PooledNodesRemovedAreTakenAgain) {
  TypeParam list;
  this->AddPooled(list, {"n0", "n1", "n2", "n3", "n4", "n5"});
  auto* second = &list[2];
  auto* last = &list[6];
  EXPECT_EQ(list.Delete(2L), 0);
  EXPECT_EQ(list.Delete(5L), 0);
  this->AddPooled(list, {"again1", "again5"});
  EXPECT_EQ(&list[5], last);  // the room given back last is taken first
  EXPECT_EQ(&list[6], second);
  EXPECT_EQ(Names(list), (Strings{"n0", "n2", "n3", "n4", "again1", "again5"}));
  const TypeParam copy(list);  // a copy's nodes are its own
  list.Clean();
  EXPECT_EQ(Names(copy), (Strings{"n0", "n2", "n3", "n4", "again1", "again5"}));
}

// ---------------------------------------------------------------------------
// What only the record list offers.

TEST(DataListTest, DeleteByNodeRefusesHeadAndNull) {
  DataList list = ListOf({"a", "b"});
  EXPECT_EQ(list.Delete(&list.head), -1);
  EXPECT_EQ(list.Delete(static_cast<DataElm*>(nullptr)), -1);
  EXPECT_EQ(list.count, 2);
  EXPECT_EQ(list.Delete(list.head.prev), 0);
  EXPECT_EQ(Names(list), (Strings{"a"}));
}

TEST(DataListTest, AddToTailByMoveTakesTheInfo) {
  DataList list;
  StRec rec = Record("m", 0, 0, 1, "owned text");
  const char* info = rec.info;
  DataElm* node = list.AddToTail(std::move(rec));
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->data.info, info);
  EXPECT_EQ(rec.info, nullptr);
}

TEST(DataListTest, CopiesHoldTheirOwnInfoTexts) {
  DataList source = ListOf({"a", "b"});
  source[1].data.SetInfo("text");
  DataList copy(source);
  EXPECT_NE(copy[1].data.info, source[1].data.info);
  EXPECT_STREQ(copy[1].data.info, "text");
}

// ---------------------------------------------------------------------------
// What only the view offers; its housekeeping never touches the records.

class SListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    records = ListOf({"a", "b", "c", "d"});
    ViewAll(records, view);
  }
  DataElm* Node(long pos) { return &records[pos]; }

  DataList records;
  SList view;
};

TEST_F(SListTest, DeleteByRecordRemovesFirstHolder) {
  view.AddToHead(Node(3));
  EXPECT_EQ(view.Delete(Node(3)), 0);
  EXPECT_EQ(Names(view), (Strings{"a", "b", "c", "d"}));
  DataList other = ListOf({"z"});
  EXPECT_EQ(view.Delete(&other[1]), -1);
  EXPECT_EQ(view.Delete(static_cast<DataElm*>(nullptr)), -1);
  EXPECT_EQ(view.count, 4);
  EXPECT_EQ(Names(records), (Strings{"a", "b", "c", "d"}));
}

TEST_F(SListTest, UnlinkReturnsFollowerAndRefusesHead) {
  SLElm* second = view.head.next->next;
  EXPECT_EQ(view.Unlink(view.head.next), second);
  EXPECT_EQ(view.Unlink(view.head.prev), &view.head);
  EXPECT_EQ(view.Unlink(&view.head), nullptr);
  EXPECT_EQ(view.Unlink(nullptr), nullptr);
  EXPECT_EQ(Names(view), (Strings{"b", "c"}));
  EXPECT_TRUE(IsConsistent(view));
}

TEST_F(SListTest, SwapOfNodesExchangesPointersOnly) {
  SLElm* first = view.head.next;
  SLElm* last = view.head.prev;
  EXPECT_EQ(view.swap(first, last), 0);
  EXPECT_EQ(view.head.next, first);
  EXPECT_EQ(Names(view), (Strings{"d", "b", "c", "a"}));
}

TEST_F(SListTest, CleaningNeedsNoLiveRecords) {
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

}  // namespace
