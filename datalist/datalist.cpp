/*
 * Builds the owning record list on the pooled ring. Copies and appends make heap nodes one at a
 * time through AppendMade, which removes them again on any failure. AddToTailPacked takes both the
 * node and its text from the pool.
 */
#include "datalist/datalist.h"

#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace {

// A fresh unlinked node holding a copy of `rec`; null when no node memory.
// A failed copy of the info text is passed on as std::bad_alloc.
DataElm* NewNodeCopying(const StRec& rec) {
  // The unique_ptr holds the node, so a std::bad_alloc from copying the info text frees it before
  // the exception leaves.
  std::unique_ptr<DataElm> node(new (std::nothrow) DataElm);
  if (node == nullptr) return nullptr;
  node->data = rec;
  return node.release();
}

}  // namespace

DataElm::DataElm() : next(nullptr), prev(nullptr) {}

DataList::DataList(const DataList& other) : DataList() { *this += other; }

DataList& DataList::operator=(const DataList& other) { return AssignCopy(*this, other); }

DataList& DataList::operator+=(const DataList& other) {
  AppendMade(other, [](const DataElm& from) { return NewNodeCopying(from.data); });
  return *this;
}

DataList DataList::operator+(const DataList& other) const { return SumOf(*this, other); }

DataElm* DataList::AddToTailPacked(const StRec& fields, const char* info, std::size_t infoLength) noexcept {
  char* text = nullptr;
  if (info != nullptr) {
    // strnlen bounds an info text that has no zero byte: "ab\0cd" with infoLength 5 gives length 2
    // and takes 3 bytes of pool text.
    const std::size_t length = strnlen(info, infoLength);
    text = TakePooledText(length + 1);
    if (text == nullptr) return nullptr;
    std::memcpy(text, info, length);
    text[length] = '\0';
  }
  DataElm* node = NewPooled();
  if (node == nullptr) return nullptr;  // the text stays unused until Clean
  // The fields are set one by one, so info points at the pool text instead of being copied;
  // ForgetPackedInfo clears it before the node goes back.
  std::memcpy(node->data.name, fields.name, kNameSize);
  node->data.group = fields.group;
  node->data.ratingNum = fields.ratingNum;
  node->data.ratingDen = fields.ratingDen;
  node->data.info = text;
  Link(head.prev, node);
  return node;
}

DataElm* DataList::Insert(const StRec& rec, long pos) {
  if (pos < 1 || pos > static_cast<long>(count) + 1) return nullptr;
  DataElm* node = NewNodeCopying(rec);
  if (node == nullptr) return nullptr;
  Link(PredecessorOf(pos), node);
  return node;
}

DataElm* DataList::AddToTail(const StRec& rec) { return Insert(rec, static_cast<long>(count) + 1); }

DataElm* DataList::AddToHead(const StRec& rec) { return Insert(rec, 1); }

DataElm* DataList::AddToTail(StRec&& rec) {
  DataElm* node = new (std::nothrow) DataElm;
  if (node == nullptr) return nullptr;
  node->data = std::move(rec);
  Link(head.prev, node);
  return node;
}

// Remove returns the following node, which is the head after the last node, so deleting any real
// node yields 0.
int DataList::Delete(DataElm* node) { return Remove(node) != nullptr ? 0 : -1; }
