// The selection view: a ring of SLElm nodes that point into a DataList.
//
// SList owns only its own nodes, never the records: cleaning, deleting or
// destroying it frees view nodes only and reads no record, so a view may be
// cleaned after the records behind it are gone. Sorting reorders the view
// by exchanging the `elm` pointers of its nodes; records never move.
// Positions are 1-based, counted from the head along `next`.
//
// A received selection is appended with AddToTailPooled: those nodes come
// from the view's pool (pooled_ring.h), removing one (reselect) returns it
// there for the next pooled append, and Clean() and the destructor give
// the pool back in one piece. The other inserting operations and the
// copies allocate node by node.
#ifndef RECDB_SLIST_SLIST_H_
#define RECDB_SLIST_SLIST_H_

#include "containers/pooled_ring.h"
#include "datalist/datalist.h"
#include "strec/strec.h"

struct SLElm {
  DataElm* elm;
  SLElm* next;
  SLElm* prev;
};

// Clean, IsEmpty, NumOfElements, Delete(pos), operator[] (throws the
// integer -1 out of range), Swap, `head` and `count` come from the ring.
class SList : public PooledRing<SLElm> {
 public:
  SList() = default;
  SList(const SList& other);  // throws the integer -1 when out of memory
  SList& operator=(const SList& other);   // the same; self-assignment keeps it
  SList& operator+=(const SList& other);  // the same
  SList operator+(const SList& other) const;

  int Insert(DataElm* elm, long pos);  // 0; -2 bad position; -1 no memory
  using PooledRing::Delete;
  int Delete(DataElm* elm);            // removes the first node holding elm; -1 if none
  // Unlinks and frees `node`, a node of this view; returns the node after it
  // (the head after the last entry). Null, nothing done, for null or the head.
  SLElm* Unlink(SLElm* node) { return Remove(node); }
  int AddToTail(DataElm* elm);  // 0, or -1 when no memory
  // The same with a node from the view's pool; never throws.
  int AddToTailPooled(DataElm* elm) noexcept;
  int AddToHead(DataElm* elm);
  int swap(SLElm* a, SLElm* b);  // exchanges the elm pointers; always 0

  // Sorts the whole view so that `cmp` is non-decreasing along `next`;
  // equal records keep their order. -1 for an empty view (and in the
  // cases of QuickSort below), else 0; one element is never compared.
  // O(n log n) comparisons and a bounded stack depth on any input; an
  // inconsistent `cmp` yields some order of the same entries. Only the
  // `elm` pointers of the nodes are exchanged.
  int qsort(StRecOrdering cmp);
  // Sorts the range first..last (along `next`) the same way; 0. -1, with
  // nothing changed, when `cmp` is null, the range is not one of this
  // view, or there is no memory for the pointer arrays of the sort. An
  // ordering other than SRcmpName, SRcmpGroup and SRcmpRating receives
  // copies of the records, as its type asks; when a copy's info text finds
  // no memory, std::bad_alloc is thrown and the view is left as it was.
  int QuickSort(StRecOrdering cmp, SLElm* first, SLElm* last);
};

#endif  // RECDB_SLIST_SLIST_H_
