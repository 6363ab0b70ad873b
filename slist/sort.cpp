#include <cstddef>
#include <new>
#include <vector>

#include "slist/slist.h"
#include "slist/stable_pointer_sort.h"

namespace {

// The number of entries from `first` to `last` along `next`, or 0 when
// `last` does not follow `first` in `view`: the walk stops at the head and
// after `count` entries, so a foreign node cannot keep it going.
std::size_t RangeLength(const SList& view, const SLElm* first, const SLElm* last) {
  if (first == nullptr || last == nullptr || first == &view.head) return 0;
  const std::size_t limit = view.count > 0 ? static_cast<std::size_t>(view.count) : 0;
  std::size_t length = 1;
  for (const SLElm* node = first; node != last; node = node->next) {
    if (node->next == &view.head || length >= limit) return 0;
    ++length;
  }
  return length;
}

// Sorts the pointers aside, then writes them back into the same nodes in
// order: the view's nodes and the records stay where they are.
template <class Less>
int SortRange(SLElm* first, std::size_t length, Less less) {
  std::vector<DataElm*> items;
  std::vector<DataElm*> scratch;
  try {
    items.reserve(length);
    scratch.resize(length);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  SLElm* node = first;
  for (std::size_t k = 0; k < length; ++k, node = node->next) items.push_back(node->elm);
  StablePointerSort(items.data(), scratch.data(), length, less);
  node = first;
  for (std::size_t k = 0; k < length; ++k, node = node->next) node->elm = items[k];
  return 0;
}

}  // namespace

int SList::qsort(StRecOrdering cmp) {
  if (count == 0 || cmp == nullptr) return -1;
  if (count == 1) return 0;
  return QuickSort(cmp, head.next, head.prev);
}

// The three known orderings are called through their reference twins, so
// no record is copied; any other ordering receives copies, as it asks.
int SList::QuickSort(StRecOrdering cmp, SLElm* first, SLElm* last) {
  if (cmp == nullptr) return -1;
  const std::size_t length = RangeLength(*this, first, last);
  if (length == 0) return -1;
  if (length == 1) return 0;
  if (StRecRefOrdering twin = RefTwinOf(cmp)) {
    return SortRange(first, length,
                     [twin](const DataElm* a, const DataElm* b) { return twin(a->data, b->data) < 0; });
  }
  return SortRange(first, length,
                   [cmp](const DataElm* a, const DataElm* b) { return cmp(a->data, b->data) < 0; });
}
