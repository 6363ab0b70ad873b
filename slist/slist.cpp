/*
 * Copying and inserting for the selection view over the PooledRing base. Copies and += allocate
 * each node with nothrow new, while AddToTailPooled takes its node from the pool. Insert accepts a
 * 1-based position and links the node after that position's predecessor. Nodes only point at
 * records, so Delete and swap change the view and never a record.
 */
#include "slist/slist.h"

#include <new>
#include <utility>

namespace {

SLElm* NewNode(DataElm* elm) { return new (std::nothrow) SLElm{elm, nullptr, nullptr}; }

}  // namespace

SList::SList(const SList& other) : SList() { *this += other; }

SList& SList::operator=(const SList& other) { return AssignCopy(*this, other); }

SList& SList::operator+=(const SList& other) {
  AppendMade(other, [](const SLElm& from) { return NewNode(from.elm); });
  return *this;
}

SList SList::operator+(const SList& other) const { return SumOf(*this, other); }

int SList::AddToTailPooled(DataElm* elm) noexcept {
  SLElm* node = NewPooled();
  if (node == nullptr) return -1;
  node->elm = elm;
  Link(head.prev, node);
  return 0;
}

int SList::Insert(DataElm* elm, long pos) {
  // Valid positions run from 1 to count+1. With 3 entries, 4 appends and 0 or 5 give -2.
  if (pos < 1 || pos > static_cast<long>(count) + 1) return -2;
  SLElm* node = NewNode(elm);
  if (node == nullptr) return -1;
  Link(PredecessorOf(pos), node);
  return 0;
}

int SList::Delete(DataElm* elm) {
  for (SLElm* node = head.next; node != &head; node = node->next) {
    if (node->elm == elm) {
      Remove(node);
      return 0;
    }
  }
  return -1;
}

int SList::AddToTail(DataElm* elm) { return Insert(elm, static_cast<long>(count) + 1); }

int SList::AddToHead(DataElm* elm) { return Insert(elm, 1); }

int SList::swap(SLElm* a, SLElm* b) {
  std::swap(a->elm, b->elm);
  return 0;
}
