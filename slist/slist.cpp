#include "slist.h"

#include "ring.h"

#include <new>
#include <utility>

static_assert(sizeof(SLElm) % Arena::kNodeAlignment == 0 && alignof(SLElm) <= Arena::kNodeAlignment,
              "pooled nodes follow one another in the pool");

namespace {

using ring::LinkAfter;

SLElm* NodeAt(const SList& view, long pos) { return ring::NodeAt(view.head, view.count, pos); }

// Links a new node holding `elm` after `pred`; -1 when no memory.
int LinkNew(SList& view, SLElm* pred, DataElm* elm) {
  SLElm* node = new (std::nothrow) SLElm{elm, nullptr, nullptr};
  if (node == nullptr) return -1;
  LinkAfter(pred, node);
  ++view.count;
  return 0;
}

// Appends the pointers of the first `source.count` entries of `source`,
// which may be `target` itself. When a node is missing the appended ones
// are removed again and the integer -1 is thrown.
void AppendEntries(SList& target, const SList& source) {
  SLElm* const oldLast = target.head.prev;
  const int n = source.count;
  const SLElm* from = source.head.next;
  for (int k = 0; k < n; ++k, from = from->next) {
    if (LinkNew(target, target.head.prev, from->elm) != 0) {
      while (target.head.prev != oldLast) target.Unlink(target.head.prev);
      throw -1;
    }
  }
}

}  // namespace

SList::SList() : count(0) {
  head.elm = nullptr;
  head.next = head.prev = &head;
}

SList::SList(const SList& other) : SList() { AppendEntries(*this, other); }

SList::~SList() { Clean(); }

// Built aside and exchanged, so a failure leaves the target untouched.
SList& SList::operator=(const SList& other) {
  if (this == &other) return *this;
  SList copy(other);
  Swap(copy);
  return *this;
}

SList& SList::operator+=(const SList& other) {
  AppendEntries(*this, other);
  return *this;
}

SList SList::operator+(const SList& other) const {
  SList sum(*this);
  sum += other;
  return sum;
}

// The pool goes in one piece; only a view that also holds nodes of its own
// is walked, to free those.
int SList::Clean() {
  if (pool_.Empty()) {
    while (count > 0) Unlink(head.next);
    return 0;
  }
  if (pooledCount_ != count) {
    for (SLElm* node = head.next; node != &head;) {
      SLElm* next = node->next;
      if (!pool_.Owns(node)) delete node;
      node = next;
    }
  }
  head.next = head.prev = &head;
  count = 0;
  pooledCount_ = 0;
  pool_.Release();
  freeNodes_ = nullptr;
  return 0;
}

void SList::Dispose(SLElm* node) noexcept {
  if (pooledCount_ == 0 || !pool_.Owns(node)) {
    delete node;
    return;
  }
  --pooledCount_;
  node->next = freeNodes_;
  freeNodes_ = node;
}

int SList::AddToTailPooled(DataElm* elm) noexcept {
  SLElm* node = freeNodes_;
  if (node != nullptr) {
    freeNodes_ = node->next;
  } else {
    node = static_cast<SLElm*>(pool_.TakeNode(sizeof(SLElm)));
    if (node == nullptr) return -1;
  }
  node->elm = elm;
  LinkAfter(head.prev, node);
  ++count;
  ++pooledCount_;
  return 0;
}

int SList::IsEmpty() const { return count == 0 ? 1 : 0; }

int SList::Insert(DataElm* elm, long pos) {
  if (pos < 1 || pos > static_cast<long>(count) + 1) return -2;
  return LinkNew(*this, pos == 1 ? &head : NodeAt(*this, pos - 1), elm);
}

int SList::Delete(long pos) {
  if (pos < 1 || pos > count) return -1;
  Unlink(NodeAt(*this, pos));
  return 0;
}

int SList::Delete(DataElm* elm) {
  for (SLElm* node = head.next; node != &head; node = node->next) {
    if (node->elm == elm) {
      Unlink(node);
      return 0;
    }
  }
  return -1;
}

SLElm* SList::Unlink(SLElm* node) {
  if (node == nullptr || node == &head) return nullptr;
  SLElm* after = node->next;
  ring::Unlink(node);
  Dispose(node);
  --count;
  return after;
}

int SList::AddToTail(DataElm* elm) { return LinkNew(*this, head.prev, elm); }

int SList::AddToHead(DataElm* elm) { return LinkNew(*this, &head, elm); }

SLElm& SList::operator[](long pos) const {
  if (pos < 1 || pos > count) throw -1;
  return *NodeAt(*this, pos);
}

int SList::NumOfElements() const { return count; }

int SList::swap(SLElm* a, SLElm* b) {
  std::swap(a->elm, b->elm);
  return 0;
}

void SList::Swap(SList& other) {
  ring::Swap(head, count, other.head, other.count);
  pool_.Swap(other.pool_);
  std::swap(freeNodes_, other.freeNodes_);
  std::swap(pooledCount_, other.pooledCount_);
}
