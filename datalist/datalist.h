// The owning record list: a ring of DataElm nodes with an embedded head.
//
// DataList owns every node and the record inside it. A node keeps its
// address from the moment it is linked until it is deleted, because the
// selection view (SList) holds pointers to nodes. Positions are 1-based,
// counted from the head along `next`. The head's record is never read.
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
  DataList(const DataList& other);  // throws the integer -1 when out of memory
  ~DataList();
  DataList& operator=(const DataList& other);   // same; self-assignment keeps it
  DataList& operator+=(const DataList& other);  // same; appending itself doubles it
  DataList operator+(const DataList& other) const;

  int Clean();
  int IsEmpty() const;
  // The new node, or null for a position outside 1..count+1 or no memory.
  DataElm* Insert(const StRec& rec, long pos);
  DataElm* AddToTail(const StRec& rec);
  DataElm* AddToHead(const StRec& rec);
  // Moves `rec` into a new last node; null when no memory (rec untouched).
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
