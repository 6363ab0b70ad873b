// A ring of nodes (ring.h) with its embedded head and count, whose nodes
// come either one by one from the heap or from a pool.
//
// The pool is an arena (arena.h): a received selection takes its nodes
// from it, and a pooled node that is removed goes back to the pool for the
// next pooled node, so removing and appending again never asks the heap.
// The pool's blocks go back in one piece when the ring is cleaned or
// destroyed; only nodes of the heap are freed one by one. Both lists of the
// client are such rings and build their operations on this one.
//
// `ForgetPooledParts` is called on a pooled node before the node is given
// back; it drops what the node holds in the pool too (a packed record's
// info text), so that the node's destructor frees nothing of the pool.
//
// A node of the ring is the ring's; positions are 1-based from the head
// along `next`. Not copyable: the lists copy their elements themselves
// (AppendMade), each node then their own.
#ifndef RECDB_CONTAINERS_POOLED_RING_H_
#define RECDB_CONTAINERS_POOLED_RING_H_

#include <cstddef>
#include <new>
#include <utility>

#include "containers/arena.h"
#include "containers/ring.h"

// The forgetting of a node that holds nothing of the pool.
struct NothingPooledToForget {
  template <typename Node>
  void operator()(Node&) const noexcept {}
};

template <typename Node, typename ForgetPooledParts = NothingPooledToForget>
class PooledRing {
  static_assert(sizeof(Node) % Arena::kNodeAlignment == 0 && alignof(Node) <= Arena::kNodeAlignment,
                "pooled nodes follow one another in the pool");

 public:
  PooledRing() noexcept { head.next = head.prev = &head; }
  ~PooledRing() { Clean(); }
  PooledRing(const PooledRing&) = delete;
  PooledRing& operator=(const PooledRing&) = delete;

  // Frees every node and gives the pool back; always 0.
  int Clean() noexcept;
  int IsEmpty() const noexcept { return count == 0 ? 1 : 0; }
  int NumOfElements() const noexcept { return count; }
  // 0, or -1 for a position outside 1..count.
  int Delete(long pos) noexcept;
  // Throws the integer -1 for a position outside 1..count.
  Node& operator[](long pos) const;
  // Exchanges the elements and the pools of the two rings in O(1); node
  // addresses stay valid.
  void Swap(PooledRing& other) noexcept;

  Node head{};
  int count = 0;

 protected:
  // The node at `pos`, which must lie in 1..count.
  Node* NodeAt(long pos) const noexcept { return ring::NodeAt(head, count, pos); }
  // The node after which position `pos` (1..count+1) is inserted.
  Node* PredecessorOf(long pos) noexcept { return pos == 1 ? &head : NodeAt(pos - 1); }
  // Links `node` (of the heap, or from NewPooled) after `pred`.
  void Link(Node* pred, Node* node) noexcept {
    ring::LinkAfter(pred, node);
    ++count;
  }
  // Unlinks and frees `node`; returns the node after it. Null, nothing
  // done, for null or the head.
  Node* Remove(Node* node) noexcept;

  // A value-initialised node from the pool, not yet linked; null, nothing
  // changed, when the pool cannot grow.
  Node* NewPooled() noexcept;
  // `size` bytes of the pool for text the pooled nodes point at; they stay
  // taken until Clean.
  char* TakePooledText(std::size_t size) noexcept { return pool_.TakeText(size); }

  // Appends a node made by `make(sourceNode)` for each of the first
  // `source.count` nodes of `source`, which may be this ring itself.
  // `make` returns a heap node, or null for no memory, which is thrown as
  // the integer -1; whatever it throws, the appended nodes are removed
  // again, so the ring is as before.
  template <typename Make>
  void AppendMade(const PooledRing& source, Make&& make);

 private:
  // A pooled node given back: its room holds the link to the next one.
  struct FreeRoom {
    FreeRoom* next;
  };
  static_assert(sizeof(FreeRoom) <= sizeof(Node), "a node's room holds the free link");

  // Frees an unlinked node, into the pool or to the heap.
  void Dispose(Node* node) noexcept;
  bool IsPooled(const Node* node) const noexcept { return pooledCount_ > 0 && pool_.Owns(node); }

  Arena pool_;
  FreeRoom* freeRooms_ = nullptr;  // pooled nodes given back
  int pooledCount_ = 0;            // linked nodes that come from the pool
};

// The copy assignment and the sum of a list built on the ring, from its
// copy constructor and its +=. The copy is built aside and exchanged, so a
// failure leaves the target untouched; self-assignment keeps the list.
template <typename List>
List& AssignCopy(List& target, const List& source) {
  if (&target == &source) return target;
  List copy(source);
  target.Swap(copy);
  return target;
}

template <typename List>
List SumOf(const List& left, const List& right) {
  List sum(left);
  sum += right;
  return sum;
}

// ---------------------------------------------------------------------------

// The pool goes in one piece; only a ring that also holds nodes of the
// heap is walked, to free those.
template <typename Node, typename Forget>
int PooledRing<Node, Forget>::Clean() noexcept {
  if (pooledCount_ != count) {
    for (Node* node = head.next; node != &head;) {
      Node* next = node->next;
      if (!IsPooled(node)) delete node;
      node = next;
    }
  }
  head.next = head.prev = &head;
  count = 0;
  pooledCount_ = 0;
  freeRooms_ = nullptr;
  pool_.Release();
  return 0;
}

template <typename Node, typename Forget>
int PooledRing<Node, Forget>::Delete(long pos) noexcept {
  if (pos < 1 || pos > count) return -1;
  Remove(NodeAt(pos));
  return 0;
}

template <typename Node, typename Forget>
Node& PooledRing<Node, Forget>::operator[](long pos) const {
  if (pos < 1 || pos > count) throw -1;
  return *NodeAt(pos);
}

template <typename Node, typename Forget>
void PooledRing<Node, Forget>::Swap(PooledRing& other) noexcept {
  if (this == &other) return;
  ring::Swap(head, count, other.head, other.count);
  pool_.Swap(other.pool_);
  std::swap(freeRooms_, other.freeRooms_);
  std::swap(pooledCount_, other.pooledCount_);
}

template <typename Node, typename Forget>
Node* PooledRing<Node, Forget>::Remove(Node* node) noexcept {
  if (node == nullptr || node == &head) return nullptr;
  Node* after = node->next;
  ring::Unlink(node);
  --count;
  Dispose(node);
  return after;
}

template <typename Node, typename Forget>
Node* PooledRing<Node, Forget>::NewPooled() noexcept {
  void* room = freeRooms_;
  if (room != nullptr) {
    freeRooms_ = freeRooms_->next;
  } else {
    room = pool_.TakeNode(sizeof(Node));
    if (room == nullptr) return nullptr;
  }
  ++pooledCount_;
  return new (room) Node();
}

template <typename Node, typename Forget>
void PooledRing<Node, Forget>::Dispose(Node* node) noexcept {
  if (!IsPooled(node)) {
    delete node;
    return;
  }
  --pooledCount_;
  Forget()(*node);
  node->~Node();
  freeRooms_ = new (node) FreeRoom{freeRooms_};
}

template <typename Node, typename Forget>
template <typename Make>
void PooledRing<Node, Forget>::AppendMade(const PooledRing& source, Make&& make) {
  Node* const oldLast = head.prev;
  const int n = source.count;
  const Node* from = source.head.next;
  try {
    for (int k = 0; k < n; ++k, from = from->next) {
      Node* node = make(*from);
      if (node == nullptr) throw -1;
      Link(head.prev, node);
    }
  } catch (...) {
    while (head.prev != oldLast) Remove(head.prev);
    throw;
  }
}

#endif  // RECDB_CONTAINERS_POOLED_RING_H_
