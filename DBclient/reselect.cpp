#include "reselect.h"

#include "schecking.h"

namespace {

// How many entries ahead the walk asks for the records it will test: a large
// view does not fit the processor caches, and the records lie scattered.
constexpr int kLookAhead = 16;

}  // namespace

// One walk along the view, unlinking failing entries as it goes: linear in
// the size of the view, where stepping by position would be quadratic.
int ReselectDBcli(SList& view, const StRec& low, const StRec& high) {
  SLElm* ahead = view.head.next;
  for (int k = 0; k < kLookAhead && ahead != &view.head; ++k) ahead = ahead->next;
  SLElm* node = view.head.next;
  while (node != &view.head) {
    if (ahead != &view.head) {
      __builtin_prefetch(ahead->elm);
      __builtin_prefetch(reinterpret_cast<const char*>(ahead->elm) + 64);
      ahead = ahead->next;
    }
    if (SChecking(node->elm->data, low, high) < 0) {
      node = view.Unlink(node);
    } else {
      node = node->next;
    }
  }
  return 0;
}
