// A ring of nodes linked both ways through an embedded head node, for any
// node type with `next` and `prev` pointers; positions are 1-based from the
// head along `next`. Both lists of the client are such rings: the owning
// record list (DataElm) and the selection view (SLElm). These helpers only
// relink nodes: allocating, freeing and counting are the pooled ring's
// (pooled_ring.h).
#ifndef RECDB_CONTAINERS_RING_H_
#define RECDB_CONTAINERS_RING_H_

#include <utility>

namespace ring {

template <typename Node>
void LinkAfter(Node* pred, Node* node) {
  node->next = pred->next;
  node->prev = pred;
  pred->next->prev = node;
  pred->next = node;
}

template <typename Node>
void Unlink(Node* node) {
  node->next->prev = node->prev;
  node->prev->next = node->next;
}

// The node at `pos` (1..count), walked from the nearer end of the ring.
template <typename Node>
Node* NodeAt(const Node& head, int count, long pos) {
  if (pos <= count / 2 + 1) {
    Node* node = head.next;
    for (long k = 1; k < pos; ++k) node = node->next;
    return node;
  }
  Node* node = head.prev;
  for (long k = count; k > pos; --k) node = node->prev;
  return node;
}

// Exchanges the elements of two rings in O(1). Only the links that touch
// the two heads change; the element nodes stay where they are.
template <typename Node>
void Swap(Node& headA, int& countA, Node& headB, int& countB) {
  if (&headA == &headB) return;
  Node* const firstA = headA.next;
  Node* const lastA = headA.prev;
  Node* const firstB = headB.next;
  Node* const lastB = headB.prev;
  auto adopt = [](Node& newHead, Node* first, Node* last, bool empty) {
    if (empty) {
      newHead.next = newHead.prev = &newHead;
      return;
    }
    newHead.next = first;
    newHead.prev = last;
    first->prev = &newHead;
    last->next = &newHead;
  };
  adopt(headA, firstB, lastB, countB == 0);
  adopt(headB, firstA, lastA, countA == 0);
  std::swap(countA, countB);
}

}  // namespace ring

#endif  // RECDB_CONTAINERS_RING_H_
