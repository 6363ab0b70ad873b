#include "slist.h"

// Placeholder bodies; the full view arrives with the record work.
SList::SList() : count(0) { head.elm = nullptr; head.next = head.prev = &head; }
SList::SList(const SList&) : SList() {}
SList::~SList() { Clean(); }
SList& SList::operator=(const SList&) { return *this; }
SList& SList::operator+=(const SList&) { return *this; }
SList SList::operator+(const SList&) const { return SList(*this); }
int SList::Clean() {
  while (count > 0) Unlink(head.next);
  return 0;
}
int SList::IsEmpty() const { return count == 0 ? 1 : 0; }
int SList::Insert(DataElm*, long) { return -2; }
int SList::Delete(long) { return -1; }
int SList::Delete(DataElm*) { return -1; }
SLElm* SList::Unlink(SLElm* node) {
  SLElm* after = node->next;
  node->prev->next = node->next;
  node->next->prev = node->prev;
  delete node;
  --count;
  return after;
}
int SList::AddToTail(DataElm* elm) {
  SLElm* node = new SLElm{elm, &head, head.prev};
  head.prev->next = node;
  head.prev = node;
  ++count;
  return 0;
}
int SList::AddToHead(DataElm*) { return -1; }
SLElm& SList::operator[](long) const { throw -1; }
int SList::NumOfElements() const { return count; }
int SList::swap(SLElm* a, SLElm* b) {
  DataElm* t = a->elm;
  a->elm = b->elm;
  b->elm = t;
  return 0;
}
namespace {
// Hangs the nodes first..last (none when first is null) on `head`.
void AdoptSLElm(SLElm& head, SLElm* first, SLElm* last) {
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
void SList::Swap(SList& other) {
  if (this == &other) return;
  SLElm* mineFirst = count > 0 ? head.next : nullptr;
  SLElm* mineLast = count > 0 ? head.prev : nullptr;
  SLElm* theirsFirst = other.count > 0 ? other.head.next : nullptr;
  SLElm* theirsLast = other.count > 0 ? other.head.prev : nullptr;
  AdoptSLElm(head, theirsFirst, theirsLast);
  AdoptSLElm(other.head, mineFirst, mineLast);
  const int mineCount = count;
  count = other.count;
  other.count = mineCount;
}
