#include "reselect.h"

#include "schecking.h"

// One walk along the view, unlinking failing entries as it goes: linear in
// the size of the view, where stepping by position would be quadratic.
int ReselectDBcli(SList& view, const StRec& low, const StRec& high) {
  SLElm* node = view.head.next;
  while (node != &view.head) {
    if (SChecking(node->elm->data, low, high) < 0) {
      node = view.Unlink(node);
    } else {
      node = node->next;
    }
  }
  return 0;
}
