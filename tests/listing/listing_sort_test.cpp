// The sort of a listing against a plain stable sort of the same records by
// strcmp of the names (and group first for the group key).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "requanfunc/listing.h"
#include "requanfunc/listing_options.h"
#include "tests/listing/selection_fixture.h"

namespace {

// Names from a tiny alphabet with long shared beginnings, high bytes,
// lengths around the eight-byte mark, many duplicates, and stray bytes
// after the terminating zero.
void AddTrickyRecords(Selection& s, int count) {
  std::mt19937 random(7);
  const char alphabet[] = {'a', 'b', '\xC8', 'A'};
  for (int i = 0; i < count; ++i) {
    char name[kNameSize];
    const int length = static_cast<int>(random() % 12);
    const int shared = static_cast<int>(random() % 10);
    for (int k = 0; k < length; ++k) name[k] = k < shared ? 'p' : alphabet[random() % 4];
    name[length] = '\0';
    s.Add(name, static_cast<int>(random() % 5) - 2, i, 1);
    DataElm* elm = s.records.head.prev;
    for (int k = length + 1; k < kNameSize; ++k) elm->data.name[k] = static_cast<char>(random());
  }
}

// Names of any bytes, so that most runs of equal first two bytes are short.
void AddWideRecords(Selection& s, int count) {
  std::mt19937 random(11);
  for (int i = 0; i < count; ++i) {
    char name[kNameSize];
    const int length = static_cast<int>(random() % 12);
    for (int k = 0; k < length; ++k) name[k] = static_cast<char>(1 + random() % 255);
    name[length] = '\0';
    s.Add(name, 0, i, 1);
  }
}

// Names of three to seven bytes from a small alphabet: long runs of equal
// first bytes that differ only in fewer than all the bytes after them.
void AddShortRecords(Selection& s, int count) {
  std::mt19937 random(13);
  for (int i = 0; i < count; ++i) {
    char name[kNameSize];
    const int length = 3 + static_cast<int>(random() % 5);
    for (int k = 0; k < length; ++k) name[k] = "wxyz"[random() % 4];
    name[length] = '\0';
    s.Add(name, 0, i, 1);
  }
}

std::vector<DataElm*> ViewOrder(const SList& view) {
  std::vector<DataElm*> order;
  for (const SLElm* node = view.head.next; node != &view.head; node = node->next) order.push_back(node->elm);
  return order;
}

int NameOrder(const DataElm* a, const DataElm* b) { return std::strcmp(a->data.name, b->data.name); }

// A large view is split by its first name bytes before it is sorted; long
// runs of equal first bytes are radix sorted, short ones compared.
TEST(ListingSort, ByNameIsTheStableStrcmpOrder) {
  struct Case {
    int tricky;
    int wide;
    int shortNames;
  };
  for (const Case c : {Case{3000, 0, 0}, Case{70000, 0, 0}, Case{40000, 40000, 0}, Case{0, 0, 70000}}) {
    Selection s;
    AddTrickyRecords(s, c.tricky);
    AddWideRecords(s, c.wide);
    AddShortRecords(s, c.shortNames);
    std::vector<DataElm*> expected = ViewOrder(s.view);
    std::stable_sort(expected.begin(), expected.end(),
                     [](const DataElm* a, const DataElm* b) { return NameOrder(a, b) < 0; });
    SortByMask(s.view, kFieldName | kFieldGroup);
    EXPECT_TRUE(ViewOrder(s.view) == expected) << c.tricky << " " << c.wide << " " << c.shortNames;
    EXPECT_EQ(s.view.NumOfElements(), c.tricky + c.wide + c.shortNames);
  }
}

TEST(ListingSort, ByGroupThenNameIsStable) {
  Selection s;
  AddTrickyRecords(s, 3000);
  std::vector<DataElm*> expected = ViewOrder(s.view);
  std::stable_sort(expected.begin(), expected.end(), [](const DataElm* a, const DataElm* b) {
    if (a->data.group != b->data.group) return a->data.group < b->data.group;
    return NameOrder(a, b) < 0;
  });
  SortByMask(s.view, kFieldGroup | kFieldRating);
  EXPECT_TRUE(ViewOrder(s.view) == expected);
}

TEST(ListingSort, NoKeyOrOnlyInfoKeepsTheOrder) {
  Selection s;
  AddTrickyRecords(s, 100);
  const std::vector<DataElm*> before = ViewOrder(s.view);
  SortByMask(s.view, 0);
  EXPECT_TRUE(ViewOrder(s.view) == before);
  SortByMask(s.view, kFieldInfo);
  EXPECT_TRUE(ViewOrder(s.view) == before);
}

}  // namespace

// The rating key is the quotient with its sign (1.-2 is -0.5, -1.-2 is
// 0.5), ratings without quotient first, equal quotients by name.
TEST(ListingSort, ByRatingIsTheTrueQuotientOrder) {
  Selection s;
  std::mt19937 random(5);
  for (int i = 0; i < 2000; ++i) {
    const std::string name = "r" + std::to_string(random() % 500) + "_" + std::to_string(i);  // unique
    s.Add(name.c_str(), 0, static_cast<int>(random() % 11) - 5, static_cast<int>(random() % 11) - 5);
  }
  std::vector<DataElm*> expected = ViewOrder(s.view);
  std::stable_sort(expected.begin(), expected.end(), [](const DataElm* a, const DataElm* b) {
    const bool aHas = a->data.ratingDen != 0;
    const bool bHas = b->data.ratingDen != 0;
    if (aHas != bHas) return bHas;
    if (aHas) {
      const double aValue = static_cast<double>(a->data.ratingNum) / a->data.ratingDen;
      const double bValue = static_cast<double>(b->data.ratingNum) / b->data.ratingDen;
      if (aValue != bValue) return aValue < bValue;
    }
    return NameOrder(a, b) < 0;
  });
  SortByMask(s.view, kFieldRating);
  EXPECT_TRUE(ViewOrder(s.view) == expected);
}
