// The owning record list: a ring of DataElm nodes with an embedded head.
//
// DataList owns every node and the record inside it. A node keeps its
// address from the moment it is linked until it is deleted, because the
// selection view (SList) holds pointers to nodes. Positions are 1-based,
// counted from the head along `next`. The head's record is never read.
//
// A received selection is appended with AddToTailPacked: its nodes and
// info texts come from the list's pool (pooled_ring.h), which Clean() and
// the destructor give back in one piece. The other inserting operations
// and the copies allocate node by node, so a copied list owns its own
// memory whatever it was copied from. The info text of a packed record
// belongs to the pool: read it, but do not assign the record or set its
// info text.
//
// Out of memory: the functions that copy a record (and with it its info
// text) throw std::bad_alloc when the copy of the text fails; a missing
// node is a null result, or, for the whole-list copies, the integer -1.
// Either way the list is left as it was.
#ifndef RECDB_DATALIST_DATALIST_H_
#define RECDB_DATALIST_DATALIST_H_

#include <cstddef>

#include "containers/pooled_ring.h"
#include "strec/strec.h"

struct DataElm {
  DataElm();

  StRec data;
  DataElm* next;
  DataElm* prev;
};

// A packed record's info text lies in the pool, which frees it as a whole.
struct ForgetPackedInfo {
  void operator()(DataElm& node) const noexcept { node.data.info = nullptr; }
};

// Clean, IsEmpty, NumOfElements, Delete(pos), operator[] (throws the
// integer -1 out of range), Swap, `head` and `count` come from the ring.
class DataList : public PooledRing<DataElm, ForgetPackedInfo> {
 public:
  DataList() = default;
  // The whole-list copies throw the integer -1 for a missing node and
  // std::bad_alloc for a missing info text.
  DataList(const DataList& other);
  DataList& operator=(const DataList& other);   // self-assignment keeps it
  DataList& operator+=(const DataList& other);  // appending itself doubles it
  DataList operator+(const DataList& other) const;

  // The new node, or null for a position outside 1..count+1 or no node
  // memory; these three copy `rec` and throw std::bad_alloc when its info
  // text cannot be copied.
  DataElm* Insert(const StRec& rec, long pos);
  DataElm* AddToTail(const StRec& rec);
  DataElm* AddToHead(const StRec& rec);
  // Moves `rec` into a new last node; null when no memory (rec untouched).
  // Never throws.
  DataElm* AddToTail(StRec&& rec);
  // Appends a record with the name and numbers of `fields` and, when `info`
  // is not null, the first `infoLength` bytes of `info` (cut at a zero
  // byte) as its info text; node and text come from the list's pool.
  // Null, the list unchanged, when the pool cannot grow. Never throws.
  DataElm* AddToTailPacked(const StRec& fields, const char* info, std::size_t infoLength) noexcept;
  using PooledRing::Delete;
  int Delete(DataElm* node);  // 0, or -1 for null or the head
};

#endif  // RECDB_DATALIST_DATALIST_H_
