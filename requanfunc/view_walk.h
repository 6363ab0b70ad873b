// Walking a selection view in its order, from head.next along `next`.
//
// After a sort the records behind the view lie scattered over memory, and
// the listings and the sort spend most of their time waiting for them. The
// walk therefore asks for the records (and then their info texts) of
// entries a few steps ahead before it hands each entry on. Internal to
// requanfunc.
#ifndef RECDB_REQUANFUNC_VIEW_WALK_H_
#define RECDB_REQUANFUNC_VIEW_WALK_H_

#include <type_traits>

#include "slist.h"

// Calls `onEntry(entry)` with each `SLElm` of the view, in order; the
// entries are writable when the view is.
template <typename View, typename OnEntry>
void ForEachViewEntry(View& view, OnEntry&& onEntry);

// ---------------------------------------------------------------------------

template <typename View, typename OnEntry>
void ForEachViewEntry(View& view, OnEntry&& onEntry) {
  using Entry = std::conditional_t<std::is_const_v<View>, const SLElm, SLElm>;
  constexpr int kRecordsAhead = 16;
  constexpr int kInfosAhead = 8;
  const SLElm* const end = &view.head;
  const SLElm* recordAhead = view.head.next;
  const SLElm* infoAhead = view.head.next;
  for (int i = 0; i < kRecordsAhead && recordAhead != end; ++i, recordAhead = recordAhead->next) {
    __builtin_prefetch(&recordAhead->elm->data);
  }
  for (int i = 0; i < kInfosAhead && infoAhead != end; ++i, infoAhead = infoAhead->next) {
    __builtin_prefetch(infoAhead->elm->data.info);
  }
  for (Entry* entry = view.head.next; entry != end; entry = entry->next) {
    if (recordAhead != end) {
      __builtin_prefetch(&recordAhead->elm->data);
      recordAhead = recordAhead->next;
    }
    if (infoAhead != end) {
      __builtin_prefetch(infoAhead->elm->data.info);
      infoAhead = infoAhead->next;
    }
    onEntry(*entry);
  }
}

#endif  // RECDB_REQUANFUNC_VIEW_WALK_H_
