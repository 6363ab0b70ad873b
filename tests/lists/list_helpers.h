// Helpers for the list tests: building lists and reading them back.
#ifndef RECDB_TESTS_LISTS_LIST_HELPERS_H_
#define RECDB_TESTS_LISTS_LIST_HELPERS_H_

#include <cstring>
#include <string>
#include <vector>

#include "datalist/datalist.h"
#include "slist/slist.h"
#include "strec/strec.h"
#include "tests/support/record_builder.h"

inline DataList ListOf(const std::vector<std::string>& names) {
  DataList list;
  for (const std::string& name : names) list.AddToTail(Record(name.c_str()));
  return list;
}

inline std::vector<std::string> Names(const DataList& list) {
  std::vector<std::string> names;
  for (const DataElm* node = list.head.next; node != &list.head; node = node->next) {
    names.emplace_back(node->data.name);
  }
  return names;
}

inline std::vector<std::string> Names(const SList& view) {
  std::vector<std::string> names;
  for (const SLElm* node = view.head.next; node != &view.head; node = node->next) {
    names.emplace_back(node->elm->data.name);
  }
  return names;
}

inline std::vector<DataElm*> Entries(const SList& view) {
  std::vector<DataElm*> entries;
  for (const SLElm* node = view.head.next; node != &view.head; node = node->next) {
    entries.push_back(node->elm);
  }
  return entries;
}

// A view holding every node of `list`, in list order.
inline void ViewAll(const DataList& list, SList& view) {
  for (DataElm* node = list.head.next; node != &list.head; node = node->next) view.AddToTail(node);
}

// True when the ring through the head is consistent both ways and holds
// exactly `count` elements. Works for both list kinds.
template <class List>
bool IsConsistent(const List& list) {
  long forward = 0;
  for (auto* node = &list.head; node->next != &list.head; node = node->next) {
    if (node->next->prev != node || ++forward > list.count) return false;
  }
  long backward = 0;
  for (auto* node = &list.head; node->prev != &list.head; node = node->prev) {
    if (node->prev->next != node || ++backward > list.count) return false;
  }
  return forward == list.count && backward == list.count;
}

#endif  // RECDB_TESTS_LISTS_LIST_HELPERS_H_
