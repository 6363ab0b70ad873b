// The owning record list: a ring of DataElm nodes with an embedded head.
//
// DataList owns every node and the record inside it. A node keeps its
// address from the moment it is linked until it is deleted, because the
// selection view (SList) holds pointers to nodes. Positions are 1-based,
// counted from the head along `next`. The head's record is never read.
//
// A received selection is appended with AddToTailPacked: its nodes and
// info texts come from the list's arena (arena.h), which Clean() and the
// destructor give back in one piece. The other inserting operations and
// the copies allocate node by node, so a copied list owns its own memory
// whatever it was copied from. The info text of a packed record belongs to
// the arena: read it, but do not assign the record or set its info text.
//
// Out of memory: the functions that copy a record (and with it its info
// text) throw std::bad_alloc when the copy of the text fails; a missing
// node is a null result, or, for the whole-list copies, the integer -1.
// Either way the list is left as it was.
#ifndef RECDB_DATALIST_DATALIST_H_
#define RECDB_DATALIST_DATALIST_H_

#include <cstddef>

#include "arena.h"
#include "strec.h"

struct DataElm {
  DataElm();

  StRec data;
  DataElm* next;
  DataElm* prev;
};

class DataList {
 public:
  DataList();
  // The whole-list copies throw the integer -1 for a missing node and
  // std::bad_alloc for a missing info text.
  DataList(const DataList& other);
  ~DataList();
  DataList& operator=(const DataList& other);   // self-assignment keeps it
  DataList& operator+=(const DataList& other);  // appending itself doubles it
  DataList operator+(const DataList& other) const;

  int Clean();
  int IsEmpty() const;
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
  // byte) as its info text; node and text come from the list's arena.
  // Null, the list unchanged, when the arena cannot grow. Never throws.
  DataElm* AddToTailPacked(const StRec& fields, const char* info, std::size_t infoLength) noexcept;
  int Delete(long pos);       // 0, or -1 for a position outside 1..count
  int Delete(DataElm* node);  // 0, or -1 for the head
  DataElm& operator[](long pos) const;  // throws the integer -1 out of range
  int NumOfElements() const;

  // Exchanges the elements of the two lists in O(1); node addresses stay
  // valid, so a view over either list keeps pointing at the same records.
  void Swap(DataList& other);

  DataElm head;
  int count;

 private:
  // Unlinks nothing: destroys and frees `node`, from the arena or not.
  void Dispose(DataElm* node) noexcept;

  Arena arena_;
  int packedCount_ = 0;  // elements whose node lies in the arena
};

#endif  // RECDB_DATALIST_DATALIST_H_
