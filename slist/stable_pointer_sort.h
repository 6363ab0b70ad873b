// A stable sort of an array of pointers, safe under any comparison.
//
// The caller owns both arrays. The sort reorders `items` in place and uses
// `scratch` (as long as `items`) as working space; the objects pointed to
// are never touched, and the recursion is only log2(n) deep. `less` may
// answer inconsistently (a broken ordering): every index stays within the
// arrays, the number of calls is bounded by O(n log n) whatever it answers,
// and `items` always ends as a permutation of its input. For a consistent
// `less`, equal items keep their order.
#ifndef RECDB_SLIST_STABLE_POINTER_SORT_H_
#define RECDB_SLIST_STABLE_POINTER_SORT_H_

#include <algorithm>
#include <cstddef>

namespace stable_pointer_sort {

// Short runs are sorted by insertion first; longer ones are merged.
constexpr std::size_t kRunLength = 16;

// Binary insertion of items[lo, hi); an item goes after the equal ones.
template <class T, class Less>
void SortRun(T** items, std::size_t lo, std::size_t hi, Less& less) {
  for (std::size_t i = lo + 1; i < hi; ++i) {
    T* item = items[i];
    if (!less(item, items[i - 1])) continue;
    std::size_t left = lo;
    std::size_t right = i - 1;
    while (left < right) {
      const std::size_t mid = left + (right - left) / 2;
      if (less(item, items[mid])) {
        right = mid;
      } else {
        left = mid + 1;
      }
    }
    std::move_backward(items + left, items + i, items + i + 1);
    items[left] = item;
  }
}

// Merges the sorted runs items[lo, mid) and items[mid, hi) in place; only
// the left run goes to `scratch`. The write position never passes the next
// unread item of the right run, whatever `less` answers. Runs already in
// order, or wholly in reverse order, cost one comparison.
template <class T, class Less>
void MergeRuns(T** items, T** scratch, std::size_t lo, std::size_t mid, std::size_t hi,
               Less& less) {
  if (!less(items[mid], items[mid - 1])) return;
  std::copy(items + lo, items + mid, scratch + lo);
  if (less(items[hi - 1], items[lo])) {
    std::copy(items + mid, items + hi, items + lo);
    std::copy(scratch + lo, scratch + mid, items + lo + (hi - mid));
    return;
  }
  std::size_t left = lo;
  std::size_t right = mid;
  std::size_t out = lo;
  while (left < mid && right < hi) {
    items[out++] = less(items[right], scratch[left]) ? items[right++] : scratch[left++];
  }
  std::copy(scratch + left, scratch + mid, items + out);
}

// Halves down to short runs, so the records of a small range are still in
// the cache when it is merged; the depth is log2 of the length.
template <class T, class Less>
void SortRange(T** items, T** scratch, std::size_t lo, std::size_t hi, Less& less) {
  if (hi - lo <= kRunLength) {
    SortRun(items, lo, hi, less);
    return;
  }
  const std::size_t mid = lo + (hi - lo) / 2;
  SortRange(items, scratch, lo, mid, less);
  SortRange(items, scratch, mid, hi, less);
  MergeRuns(items, scratch, lo, mid, hi, less);
}

}  // namespace stable_pointer_sort

template <class T, class Less>
void StablePointerSort(T** items, T** scratch, std::size_t n, Less less) {
  if (n < 2) return;
  stable_pointer_sort::SortRange(items, scratch, 0, n, less);
}

#endif  // RECDB_SLIST_STABLE_POINTER_SORT_H_
