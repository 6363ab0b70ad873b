// Any bytes as the record stream of a `select` answer, fed in pieces whose
// size the first byte chooses: the decoder ends in a defined state, every
// stored record is well formed, and the lists stay consistent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "datalist.h"
#include "record_stream.h"
#include "slist.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

template <typename Node>
int CountLinked(const Node* head) {
  int n = 0;
  for (const Node* node = head->next; node != head; node = node->next) {
    Require(node->next->prev == node);
    ++n;
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 64;
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  std::size_t remaining = size - 1;

  DataList records;
  SList view;
  RecordStreamDecoder decoder([&](StRec&& rec) {
    DataElm* node = records.AddToTail(std::move(rec));
    return node != nullptr && view.AddToTail(node) == 0;
  });
  while (remaining > 0 && decoder.state() == RecordStreamDecoder::State::kNeedMore) {
    const std::size_t chunk = remaining < piece ? remaining : piece;
    const std::size_t taken = decoder.Feed(bytes, chunk);
    Require(taken <= chunk);
    if (taken < chunk) Require(decoder.state() != RecordStreamDecoder::State::kNeedMore);
    bytes += chunk;
    remaining -= chunk;
  }
  decoder.Finish();
  Require(decoder.state() != RecordStreamDecoder::State::kNeedMore);

  Require(CountLinked(&records.head) == records.count);
  Require(CountLinked(&view.head) == view.count);
  Require(records.count == view.count);
  const DataElm* node = records.head.next;
  for (const SLElm* entry = view.head.next; entry != &view.head; entry = entry->next, node = node->next) {
    Require(entry->elm == node);
    Require(std::memchr(node->data.name, '\0', sizeof node->data.name) != nullptr);
    if (node->data.info != nullptr) Require(std::strlen(node->data.info) < size);
  }
  return 0;
}
