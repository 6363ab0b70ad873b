// A stable sort of an array of pointers, safe under any comparison.
//
// The caller owns both arrays. The sort reorders `items` in place and uses
// `scratch` (as long as `items`) as working space; the objects pointed to
// are never touched. `less` may answer inconsistently (a broken ordering):
// every index stays within the arrays, the number of calls is bounded by
// O(n log n) whatever it answers, and `items` always ends as a permutation
// of its input. For a consistent `less`, equal items keep their order.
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

// Merges the sorted runs src[lo, mid) and src[mid, hi) into dst[lo, hi).
// Runs already in order, or wholly in reverse order, cost one comparison.
template <class T, class Less>
void MergeRuns(T** src, T** dst, std::size_t lo, std::size_t mid, std::size_t hi, Less& less) {
  if (!less(src[mid], src[mid - 1])) {
    std::copy(src + lo, src + hi, dst + lo);
    return;
  }
  if (less(src[hi - 1], src[lo])) {
    std::copy(src + mid, src + hi, dst + lo);
    std::copy(src + lo, src + mid, dst + lo + (hi - mid));
    return;
  }
  std::size_t left = lo;
  std::size_t right = mid;
  std::size_t out = lo;
  while (left < mid && right < hi) {
    dst[out++] = less(src[right], src[left]) ? src[right++] : src[left++];
  }
  std::copy(src + left, src + mid, dst + out);
  std::copy(src + right, src + hi, dst + out + (mid - left));
}

}  // namespace stable_pointer_sort

template <class T, class Less>
void StablePointerSort(T** items, T** scratch, std::size_t n, Less less) {
  using namespace stable_pointer_sort;
  if (n < 2) return;
  for (std::size_t lo = 0; lo < n; lo += kRunLength) {
    SortRun(items, lo, std::min(lo + kRunLength, n), less);
  }
  T** src = items;
  T** dst = scratch;
  for (std::size_t width = kRunLength; width < n; width *= 2) {
    for (std::size_t lo = 0; lo < n; lo += 2 * width) {
      const std::size_t mid = std::min(lo + width, n);
      const std::size_t hi = std::min(lo + 2 * width, n);
      if (mid < hi) {
        MergeRuns(src, dst, lo, mid, hi, less);
      } else {
        std::copy(src + lo, src + hi, dst + lo);
      }
    }
    std::swap(src, dst);
  }
  if (src != items) std::copy(src, src + n, items);
}

#endif  // RECDB_SLIST_STABLE_POINTER_SORT_H_
