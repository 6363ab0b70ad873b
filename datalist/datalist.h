// The owning record list: a ring of DataElm nodes with an embedded head.
//
// DataList owns every node and the record inside it. A node keeps its
// address from the moment it is linked until it is deleted, because the
// selection view (SList) holds pointers to nodes. Positions are 1-based,
// counted from the head along `next`. The head's record is never read.
//
// Out of memory: the functions that copy a record (and with it its info
// text) throw std::bad_alloc when the copy of the text fails; a missing
// node is a null result, or, for the whole-list copies, the integer -1.
// Either way the list is left as it was.
#ifndef RECDB_DATALIST_DATALIST_H_
#define RECDB_DATALIST_DATALIST_H_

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
  int Delete(long pos);       // 0, or -1 for a position outside 1..count
  int Delete(DataElm* node);  // 0, or -1 for the head
  DataElm& operator[](long pos) const;  // throws the integer -1 out of range
  int NumOfElements() const;

  // Exchanges the elements of the two lists in O(1); node addresses stay
  // valid, so a view over either list keeps pointing at the same records.
  void Swap(DataList& other);

  DataElm head;
  int count;
};

#endif  // RECDB_DATALIST_DATALIST_H_
