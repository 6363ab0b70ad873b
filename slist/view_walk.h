// Walking a selection view in its order, from head.next along `next`.
//
// After a sort the records behind a view lie scattered over memory, and a
// walk that reads them spends most of its time waiting. The walk therefore
// asks for the records (both ends of each, which lie on different cache
// lines) of entries a few steps ahead before it hands each entry on, and,
// for walks that read them, for their info texts too. The listings, their
// sort and the reselection all walk this way.
#ifndef RECDB_SLIST_VIEW_WALK_H_
#define RECDB_SLIST_VIEW_WALK_H_

#include <type_traits>

#include "slist/slist.h"

// Whether the walk also asks ahead for the info texts.
enum class ViewWalkReads { kRecords, kRecordsAndInfo };

// Calls `onEntry(entry)` with each `SLElm` of the view, in order; the
// entries are writable when the view is. `onEntry` may change the `elm` of
// the entry it gets and of entries before it, never the ring itself.
template <ViewWalkReads kReads = ViewWalkReads::kRecordsAndInfo, typename View, typename OnEntry>
void ForEachViewEntry(View& view, OnEntry&& onEntry);

// ---------------------------------------------------------------------------

namespace view_walk {

inline void AskForRecord(const SLElm* entry) {
  __builtin_prefetch(&entry->elm->data);
  __builtin_prefetch(&entry->elm->data.info);
}

}  // namespace view_walk

template <ViewWalkReads kReads, typename View, typename OnEntry>
void ForEachViewEntry(View& view, OnEntry&& onEntry) {
  using Entry = std::conditional_t<std::is_const_v<View>, const SLElm, SLElm>;
  constexpr bool kInfo = kReads == ViewWalkReads::kRecordsAndInfo;
  constexpr int kRecordsAhead = 16;
  constexpr int kInfosAhead = 8;
  const SLElm* const end = &view.head;
  const SLElm* recordAhead = view.head.next;
  const SLElm* infoAhead = view.head.next;
  for (int i = 0; i < kRecordsAhead && recordAhead != end; ++i, recordAhead = recordAhead->next) {
    view_walk::AskForRecord(recordAhead);
  }
  for (int i = 0; kInfo && i < kInfosAhead && infoAhead != end; ++i, infoAhead = infoAhead->next) {
    __builtin_prefetch(infoAhead->elm->data.info);
  }
  for (Entry* entry = view.head.next; entry != end; entry = entry->next) {
    if (recordAhead != end) {
      view_walk::AskForRecord(recordAhead);
      recordAhead = recordAhead->next;
    }
    if (kInfo && infoAhead != end) {
      __builtin_prefetch(infoAhead->elm->data.info);
      infoAhead = infoAhead->next;
    }
    onEntry(*entry);
  }
}

#endif  // RECDB_SLIST_VIEW_WALK_H_
