#include "reselect.h"

#include "schecking.h"

namespace {

// How many entries ahead the walk asks for the records it will test: a large
// view does not fit the processor caches, and the records lie scattered.
constexpr int kLookAhead = 16;

}  // namespace

// One walk along the view: the entries that pass move their record pointers
// forward into the first nodes, in order; the nodes left over at the end are
// freed in one sweep. Linear in the size of the view, where stepping by
// position would be quadratic.
int ReselectDBcli(SList& view, const StRec& low, const StRec& high) {
  SLElm* ahead = view.head.next;
  for (int k = 0; k < kLookAhead && ahead != &view.head; ++k) ahead = ahead->next;
  SLElm* keep = view.head.next;  // the node that receives the next survivor
  for (SLElm* node = view.head.next; node != &view.head; node = node->next) {
    if (ahead != &view.head) {
      __builtin_prefetch(ahead->elm);
      __builtin_prefetch(reinterpret_cast<const char*>(ahead->elm) + 64);
      ahead = ahead->next;
    }
    if (SChecking(node->elm->data, low, high) == 0) {
      keep->elm = node->elm;
      keep = keep->next;
    }
  }
  while (keep != &view.head) keep = view.Unlink(keep);
  return 0;
}
