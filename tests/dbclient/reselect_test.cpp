// Reselection walks the view once, dropping the entries whose records fail
// the criteria and keeping the others in their order (a sorted order
// included); the records themselves stay.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "DBclient/reselect.h"
#include "datalist/datalist.h"
#include "slist/slist.h"
#include "strec/schecking.h"

namespace {

// No criterion at all, as the criteria reader leaves the pair when reset.
void ResetPair(StRec& low, StRec& high) {
  for (StRec* bound : {&low, &high}) {
    bound->name[0] = '\0';
    bound->group = -1;
    bound->ratingDen = -1;
  }
}

class ReselectTest : public ::testing::Test {
 protected:
  // n records in the record list, the view over them in a shuffled order
  // (as a sort would leave it).
  void Fill(int n) {
    for (int i = 0; i < n; ++i) {
      StRec rec;
      const std::string name = (i % 2 == 0 ? "even" : "odd") + std::to_string(i);
      name.copy(rec.name, name.size());
      rec.name[name.size()] = '\0';
      rec.group = i % 10;
      rec.ratingNum = i % 7;
      rec.ratingDen = 1 + i % 3;
      view_.AddToTail(records_.AddToTail(rec));
    }
    std::vector<DataElm*> order = Entries();
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    SLElm* entry = view_.head.next;
    for (DataElm* node : order) {
      entry->elm = node;
      entry = entry->next;
    }
  }

  std::vector<DataElm*> Entries() const {
    std::vector<DataElm*> out;
    for (SLElm* entry = view_.head.next; entry != &view_.head; entry = entry->next) out.push_back(entry->elm);
    return out;
  }

  // Reselects and checks the survivors against SChecking, one by one.
  void ExpectReselectKeepsPassingEntriesInOrder(const StRec& low, const StRec& high) {
    std::vector<DataElm*> expected;
    for (DataElm* node : Entries()) {
      if (SChecking(node->data, low, high) >= 0) expected.push_back(node);
    }
    const int recordsBefore = records_.count;
    EXPECT_EQ(ReselectDBcli(view_, low, high), 0);
    EXPECT_EQ(Entries(), expected);
    EXPECT_EQ(view_.count, static_cast<int>(expected.size()));
    EXPECT_EQ(records_.count, recordsBefore);
    // The ring stays whole in both directions.
    int backwards = 0;
    for (SLElm* entry = view_.head.prev; entry != &view_.head; entry = entry->prev) ++backwards;
    EXPECT_EQ(backwards, view_.count);
  }

  DataList records_;
  SList view_;
};

TEST_F(ReselectTest, EmptyViewStaysEmpty) {
  StRec low, high;
  ResetPair(low, high);
  EXPECT_EQ(ReselectDBcli(view_, low, high), 0);
  EXPECT_EQ(view_.count, 0);
}

TEST_F(ReselectTest, FourEntriesOfWhichTheMiddleTwoFail) {
  const char* names[] = {"keep1", "drop1", "drop2", "keep2"};
  for (const char* name : names) {
    StRec rec;
    std::strcpy(rec.name, name);
    view_.AddToTail(records_.AddToTail(rec));
  }
  StRec low, high;
  ResetPair(low, high);
  std::strcpy(low.name, "keep*");
  EXPECT_EQ(ReselectDBcli(view_, low, high), 0);
  ASSERT_EQ(view_.count, 2);
  EXPECT_STREQ(view_.head.next->elm->data.name, "keep1");
  EXPECT_STREQ(view_.head.next->next->elm->data.name, "keep2");
  EXPECT_EQ(records_.count, 4);
}

TEST_F(ReselectTest, NoCriteriaKeepsEveryEntry) {
  Fill(100);
  const std::vector<DataElm*> before = Entries();
  StRec low, high;
  ResetPair(low, high);
  EXPECT_EQ(ReselectDBcli(view_, low, high), 0);
  EXPECT_EQ(Entries(), before);
}

TEST_F(ReselectTest, CriteriaDropFailingEntriesAndKeepTheRestInOrder) {
  Fill(2000);
  StRec low, high;
  ResetPair(low, high);
  low.group = 2;
  high.group = 6;
  ExpectReselectKeepsPassingEntriesInOrder(low, high);
  ResetPair(low, high);
  std::string("odd*").copy(low.name, 4);
  low.name[4] = '\0';
  ExpectReselectKeepsPassingEntriesInOrder(low, high);
  ResetPair(low, high);
  low.ratingNum = 1;
  low.ratingDen = 2;
  high.ratingNum = 3;
  high.ratingDen = 1;
  ExpectReselectKeepsPassingEntriesInOrder(low, high);
}

}  // namespace
