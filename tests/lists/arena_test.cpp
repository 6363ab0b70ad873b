// The memory of a received selection: records, info texts and view nodes
// packed into blocks the lists own, given back in one piece.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "containers/arena.h"
#include "datalist/datalist.h"
#include "slist/slist.h"
#include "tests/lists/list_helpers.h"

namespace {

using Strings = std::vector<std::string>;

// A record whose node and info text take exactly 128 bytes of the arena.
constexpr std::size_t kInfoLength = 128 - sizeof(DataElm) - 1;
constexpr int kRecordsInFirstBlock = static_cast<int>(Arena::kFirstBlockSize / 128);

std::string InfoFor(int i) {
  std::string info = std::to_string(i);
  info.resize(kInfoLength, '.');
  return info;
}

// Appends `count` packed records n0, n1, ... with their view entries.
void Receive(DataList& records, SList& view, int count, const char* prefix = "n") {
  for (int i = 0; i < count; ++i) {
    const std::string info = InfoFor(i);
    DataElm* node = records.AddToTailPacked(Record((prefix + std::to_string(i)).c_str(), i), info.data(),
                                            info.size());
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(view.AddToTailPooled(node), 0);
  }
}

void ExpectReceived(const DataList& records, int count, const char* prefix = "n") {
  ASSERT_EQ(records.count, count);
  const DataElm* node = records.head.next;
  for (int i = 0; i < count; ++i, node = node->next) {
    EXPECT_EQ(node->data.name, prefix + std::to_string(i));
    EXPECT_EQ(node->data.group, i);
    ASSERT_NE(node->data.info, nullptr);
    EXPECT_EQ(node->data.info, InfoFor(i));
  }
  EXPECT_TRUE(IsConsistent(records));
}

TEST(ArenaTest, NodesFromTheFrontAndTextFromTheBackFillABlockExactly) {
  Arena arena;
  char* node = static_cast<char*>(arena.TakeNode(Arena::kFirstBlockSize - 8));
  ASSERT_NE(node, nullptr);
  char* text = arena.TakeText(8);
  EXPECT_EQ(text, node + Arena::kFirstBlockSize - 8);
  EXPECT_EQ(arena.BlockCount(), 1u);
  EXPECT_TRUE(arena.Owns(text + 7));
  char* next = arena.TakeText(1);
  EXPECT_EQ(arena.BlockCount(), 2u);
  EXPECT_TRUE(arena.Owns(next));
  EXPECT_FALSE(arena.Owns(&next));
  arena.Release();
  EXPECT_FALSE(arena.Owns(text));
  EXPECT_TRUE(arena.Empty());
}

TEST(ArenaTest, ARequestLargerThanABlockGetsABlockOfItsOwn) {
  Arena arena;
  char* large = arena.TakeText(3 * Arena::kLargestBlockSize);
  ASSERT_NE(large, nullptr);
  large[0] = large[3 * Arena::kLargestBlockSize - 1] = 'x';
  EXPECT_NE(arena.TakeNode(64), nullptr);
}

TEST(PackedRecords, TheFirstBlockExactlyFullThenTheNextOne) {
  DataList records;
  SList view;
  Receive(records, view, kRecordsInFirstBlock);
  // The last node ends where the last text begins: no byte of the block is left.
  const DataElm* last = records.head.prev;
  EXPECT_EQ(reinterpret_cast<const char*>(last + 1), last->data.info);
  Receive(records, view, 1, "m");
  EXPECT_STREQ(records.head.prev->data.name, "m0");
  records.Delete(records.count);  // the extra record, so the rest reads as received
  ExpectReceived(records, kRecordsInFirstBlock);
  EXPECT_EQ(view.count, kRecordsInFirstBlock + 1);
  view.Clean();
}

TEST(PackedRecords, InfoTextsAreCutAtAZeroByteAndMayBeAbsentOrEmpty) {
  DataList records;
  ASSERT_NE(records.AddToTailPacked(Record("a"), "ab\0cd", 5), nullptr);
  ASSERT_NE(records.AddToTailPacked(Record("b"), nullptr, 0), nullptr);
  ASSERT_NE(records.AddToTailPacked(Record("c"), "xyz", 0), nullptr);
  EXPECT_STREQ(records[1].data.info, "ab");
  EXPECT_EQ(records[2].data.info, nullptr);
  EXPECT_STREQ(records[3].data.info, "");
}

// A copy owns its own memory: it outlives the selection it was copied
// from, and the replaced selection's blocks go without touching it.
TEST(PackedRecords, ACopyOutlivesTheSelectionItWasCopiedFrom) {
  DataList records;
  SList view;
  Receive(records, view, kRecordsInFirstBlock + 10);
  DataList copy(records);
  DataList assigned;
  assigned = records;
  DataList sum = records + copy;

  DataList newRecords;
  SList newView;
  Receive(newRecords, newView, 3, "new");
  records.Swap(newRecords);
  view.Swap(newView);
  newView.Clean();
  newRecords.Clean();

  ExpectReceived(records, 3, "new");
  ExpectReceived(copy, kRecordsInFirstBlock + 10);
  ExpectReceived(assigned, kRecordsInFirstBlock + 10);
  EXPECT_EQ(sum.count, 2 * (kRecordsInFirstBlock + 10));
  EXPECT_EQ(Names(view), (Strings{"new0", "new1", "new2"}));
  view.Clean();
}

}  // namespace
