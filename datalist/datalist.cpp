#include "datalist.h"

#include "ring.h"

#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace {

using ring::LinkAfter;

DataElm* ElementAt(const DataList& list, long pos) { return ring::NodeAt(list.head, list.count, pos); }

// A fresh unlinked node holding a copy of `rec`; null when no node memory.
// A failed copy of the info text is passed on as std::bad_alloc.
DataElm* NewNodeCopying(const StRec& rec) {
  std::unique_ptr<DataElm> node(new (std::nothrow) DataElm);
  if (node == nullptr) return nullptr;
  node->data = rec;
  return node.release();
}

// Deletes every element after `last` (an element of `list` or its head).
void CutAfter(DataList& list, DataElm* last) {
  while (list.head.prev != last) list.Delete(list.head.prev);
}

// Appends copies of the first `source.count` records of `source`, which may
// be `target` itself. On any failure the appended nodes are removed again,
// so `target` is as before; a missing node is reported as the integer -1.
void AppendCopies(DataList& target, const DataList& source) {
  DataElm* const oldLast = target.head.prev;
  const int n = source.count;
  const DataElm* from = source.head.next;
  try {
    for (int k = 0; k < n; ++k, from = from->next) {
      DataElm* node = NewNodeCopying(from->data);
      if (node == nullptr) throw -1;
      LinkAfter(target.head.prev, node);
      ++target.count;
    }
  } catch (...) {
    CutAfter(target, oldLast);
    throw;
  }
}

}  // namespace

static_assert(sizeof(DataElm) % Arena::kNodeAlignment == 0 && alignof(DataElm) <= Arena::kNodeAlignment,
              "packed nodes follow one another in the arena");

DataElm::DataElm() : next(nullptr), prev(nullptr) {}

DataList::DataList() : count(0) { head.next = head.prev = &head; }

DataList::DataList(const DataList& other) : DataList() { AppendCopies(*this, other); }

DataList::~DataList() { Clean(); }

// Built aside and exchanged, so a failure leaves the target untouched.
DataList& DataList::operator=(const DataList& other) {
  if (this == &other) return *this;
  DataList copy(other);
  Swap(copy);
  return *this;
}

DataList& DataList::operator+=(const DataList& other) {
  AppendCopies(*this, other);
  return *this;
}

DataList DataList::operator+(const DataList& other) const {
  DataList sum(*this);
  sum += other;
  return sum;
}

// The arena goes in one piece; only a list that also holds nodes of its
// own is walked, to free those.
int DataList::Clean() {
  if (packedCount_ != count) {
    for (DataElm* node = head.next; node != &head;) {
      DataElm* next = node->next;
      Dispose(node);
      node = next;
    }
  }
  head.next = head.prev = &head;
  count = 0;
  packedCount_ = 0;
  arena_.Release();
  return 0;
}

// A packed node's text is the arena's; its room stays there until Clean.
void DataList::Dispose(DataElm* node) noexcept {
  if (packedCount_ == 0 || !arena_.Owns(node)) {
    delete node;
    return;
  }
  --packedCount_;
  node->data.info = nullptr;
  node->~DataElm();
}

DataElm* DataList::AddToTailPacked(const StRec& fields, const char* info, std::size_t infoLength) noexcept {
  char* text = nullptr;
  if (info != nullptr) {
    const std::size_t length = strnlen(info, infoLength);
    text = arena_.TakeText(length + 1);
    if (text == nullptr) return nullptr;
    std::memcpy(text, info, length);
    text[length] = '\0';
  }
  void* room = arena_.TakeNode(sizeof(DataElm));
  if (room == nullptr) return nullptr;  // the text stays unused until Clean
  DataElm* node = new (room) DataElm;
  std::memcpy(node->data.name, fields.name, kNameSize);
  node->data.group = fields.group;
  node->data.ratingNum = fields.ratingNum;
  node->data.ratingDen = fields.ratingDen;
  node->data.info = text;
  LinkAfter(head.prev, node);
  ++count;
  ++packedCount_;
  return node;
}

int DataList::IsEmpty() const { return count == 0 ? 1 : 0; }

DataElm* DataList::Insert(const StRec& rec, long pos) {
  if (pos < 1 || pos > static_cast<long>(count) + 1) return nullptr;
  DataElm* node = NewNodeCopying(rec);
  if (node == nullptr) return nullptr;
  LinkAfter(pos == 1 ? &head : ElementAt(*this, pos - 1), node);
  ++count;
  return node;
}

DataElm* DataList::AddToTail(const StRec& rec) {
  DataElm* node = NewNodeCopying(rec);
  if (node == nullptr) return nullptr;
  LinkAfter(head.prev, node);
  ++count;
  return node;
}

DataElm* DataList::AddToHead(const StRec& rec) {
  DataElm* node = NewNodeCopying(rec);
  if (node == nullptr) return nullptr;
  LinkAfter(&head, node);
  ++count;
  return node;
}

DataElm* DataList::AddToTail(StRec&& rec) {
  DataElm* node = new (std::nothrow) DataElm;
  if (node == nullptr) return nullptr;
  node->data = std::move(rec);
  LinkAfter(head.prev, node);
  ++count;
  return node;
}

int DataList::Delete(long pos) {
  if (pos < 1 || pos > count) return -1;
  return Delete(ElementAt(*this, pos));
}

int DataList::Delete(DataElm* node) {
  if (node == nullptr || node == &head) return -1;
  ring::Unlink(node);
  Dispose(node);
  --count;
  return 0;
}

DataElm& DataList::operator[](long pos) const {
  if (pos < 1 || pos > count) throw -1;
  return *ElementAt(*this, pos);
}

int DataList::NumOfElements() const { return count; }

void DataList::Swap(DataList& other) {
  ring::Swap(head, count, other.head, other.count);
  arena_.Swap(other.arena_);
  std::swap(packedCount_, other.packedCount_);
}
