#include "DBclient/reselect.h"

#include "slist/view_walk.h"
#include "strec/schecking.h"

// One walk along the view: the entries that pass move their record pointers
// forward into the first nodes, in order; the nodes left over at the end are
// freed in one sweep. Linear in the size of the view, where stepping by
// position would be quadratic.
int ReselectDBcli(SList& view, const StRec& low, const StRec& high) {
  SLElm* keep = view.head.next;  // the node that receives the next survivor
  ForEachViewEntry<ViewWalkReads::kRecords>(view, [&](SLElm& entry) {
    if (SChecking(entry.elm->data, low, high) == 0) {
      keep->elm = entry.elm;
      keep = keep->next;
    }
  });
  while (keep != &view.head) keep = view.Unlink(keep);
  return 0;
}
