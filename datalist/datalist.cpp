#include "datalist.h"

// Placeholder bodies; the full list arrives with the record work.
DataElm::DataElm() : next(nullptr), prev(nullptr) {}
DataList::DataList() : count(0) { head.next = head.prev = &head; }
DataList::DataList(const DataList&) : DataList() {}
DataList::~DataList() { Clean(); }
DataList& DataList::operator=(const DataList&) { return *this; }
DataList& DataList::operator+=(const DataList&) { return *this; }
DataList DataList::operator+(const DataList&) const { return DataList(*this); }
int DataList::Clean() {
  while (count > 0) Delete(head.next);
  return 0;
}
int DataList::IsEmpty() const { return count == 0 ? 1 : 0; }
DataElm* DataList::Insert(const StRec&, long) { return nullptr; }
DataElm* DataList::AddToTail(const StRec& rec) { return AddToTail(StRec(rec)); }
DataElm* DataList::AddToHead(const StRec&) { return nullptr; }
DataElm* DataList::AddToTail(StRec&& rec) {
  DataElm* node = new DataElm;
  node->data = static_cast<StRec&&>(rec);
  node->prev = head.prev;
  node->next = &head;
  head.prev->next = node;
  head.prev = node;
  ++count;
  return node;
}
int DataList::Delete(long) { return -1; }
int DataList::Delete(DataElm* node) {
  if (node == &head) return -1;
  node->prev->next = node->next;
  node->next->prev = node->prev;
  delete node;
  --count;
  return 0;
}
DataElm& DataList::operator[](long) const { throw -1; }
int DataList::NumOfElements() const { return count; }
namespace {
// Hangs the nodes first..last (none when first is null) on `head`.
void AdoptDataElm(DataElm& head, DataElm* first, DataElm* last) {
  if (first == nullptr) {
    head.next = head.prev = &head;
    return;
  }
  head.next = first;
  head.prev = last;
  first->prev = &head;
  last->next = &head;
}
}  // namespace
void DataList::Swap(DataList& other) {
  if (this == &other) return;
  DataElm* mineFirst = count > 0 ? head.next : nullptr;
  DataElm* mineLast = count > 0 ? head.prev : nullptr;
  DataElm* theirsFirst = other.count > 0 ? other.head.next : nullptr;
  DataElm* theirsLast = other.count > 0 ? other.head.prev : nullptr;
  AdoptDataElm(head, theirsFirst, theirsLast);
  AdoptDataElm(other.head, mineFirst, mineLast);
  const int mineCount = count;
  count = other.count;
  other.count = mineCount;
}
