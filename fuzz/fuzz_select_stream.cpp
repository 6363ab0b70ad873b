// Any bytes as the record stream of a `select` answer, read by the client's
// own selection code from a byte source that hands them over in pieces.
//
// The first byte chooses the piece size and whether the source ends with
// an error or a plain end. The outcome is checked against a plain reading
// of the whole stream: the same result, the same records in the same
// order, both lists consistent, every name terminated within its field; a
// broken stream leaves the previous selection (a narrowed view included)
// untouched. Stored records go once more through the encoder and back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "DBclient/dbclient.h"
#include "DBclient/result_codes.h"
#include "datalist/datalist.h"
#include "protocol/record_stream.h"
#include "protocol/wire_format.h"
#include "slist/slist.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

struct ExpectedRecord {
  std::string name;
  std::int32_t group = 0;
  std::int32_t ratingNum = 0;
  std::int32_t ratingDen = 0;
  bool hasInfo = false;
  std::string info;
};

struct Expected {
  int result = kExchangeOk;
  std::vector<ExpectedRecord> records;
};

// Reads the stream front to back in one piece, the plain way.
class PlainReader {
 public:
  PlainReader(std::string_view bytes, bool endWithError) : bytes_(bytes), endWithError_(endWithError) {}

  Expected Read() {
    Expected out;
    for (;;) {
      // Between records only the end of the connection ends the stream; a
      // failed read leaves it unfinished.
      if (pos_ == bytes_.size()) return endWithError_ ? Broken() : out;
      std::int32_t nameLength = 0;
      if (!Int(nameLength)) return Broken();
      if (nameLength < 0) return out;
      if (nameLength > kMaxNameLength) return Broken();
      ExpectedRecord rec;
      std::int32_t infoLength = 0;
      if (!Text(static_cast<std::size_t>(nameLength), rec.name) || !Int(rec.group) || !Int(rec.ratingNum) ||
          !Int(rec.ratingDen) || !Int(infoLength)) {
        return Broken();
      }
      rec.hasInfo = infoLength >= 0;
      if (rec.hasInfo && !Text(static_cast<std::size_t>(infoLength), rec.info)) return Broken();
      out.records.push_back(rec);
    }
  }

 private:
  static Expected Broken() {
    Expected out;
    out.result = kSelectionBroken;
    return out;
  }

  bool Int(std::int32_t& value) {
    if (bytes_.size() - pos_ < 4) return false;
    value = DecodeInt32(reinterpret_cast<const unsigned char*>(bytes_.data() + pos_));
    pos_ += 4;
    return true;
  }

  // A text is kept up to its first zero byte, as a C string holds it.
  bool Text(std::size_t length, std::string& out) {
    if (bytes_.size() - pos_ < length) return false;
    const std::string_view text = bytes_.substr(pos_, length);
    out.assign(text.substr(0, text.find('\0')));
    pos_ += length;
    return true;
  }

  std::string_view bytes_;
  bool endWithError_;
  std::size_t pos_ = 0;
};

template <typename Node>
int CountLinked(const Node* head) {
  int n = 0;
  for (const Node* node = head->next; node != head; node = node->next) {
    Require(node->next->prev == node && node->prev->next == node);
    ++n;
    Require(n <= 1 << 20);
  }
  return n;
}

void RequireConsistent(const DataList& records, const SList& view) {
  Require(CountLinked(&records.head) == records.count);
  Require(CountLinked(&view.head) == view.count);
  for (const DataElm* node = records.head.next; node != &records.head; node = node->next) {
    Require(std::memchr(node->data.name, '\0', sizeof node->data.name) != nullptr);
  }
}

bool SameRecord(const StRec& rec, const ExpectedRecord& expected) {
  if (rec.name != expected.name || rec.group != expected.group || rec.ratingNum != expected.ratingNum ||
      rec.ratingDen != expected.ratingDen) {
    return false;
  }
  if (!expected.hasInfo) return rec.info == nullptr;
  return rec.info != nullptr && rec.info == expected.info;
}

// A fresh selection: records and view in stream order, the k-th view
// entry on the k-th record.
void RequireSelection(const DataList& records, const SList& view, const std::vector<ExpectedRecord>& expected) {
  RequireConsistent(records, view);
  Require(records.count == static_cast<int>(expected.size()) && view.count == records.count);
  const DataElm* node = records.head.next;
  const SLElm* entry = view.head.next;
  for (const ExpectedRecord& rec : expected) {
    Require(entry->elm == node && SameRecord(node->data, rec));
    node = node->next;
    entry = entry->next;
  }
}

// Hands out the bytes in pieces, then ends plainly or with an error.
ByteSource PiecesOf(std::string_view bytes, std::size_t piece, bool endWithError) {
  return [bytes, piece, endWithError, pos = std::size_t{0}](char* buffer, std::size_t size) mutable -> long {
    if (pos == bytes.size()) return endWithError ? -1 : 0;
    std::size_t n = bytes.size() - pos;
    if (n > piece) n = piece;
    if (n > size) n = size;
    std::memcpy(buffer, bytes.data() + pos, n);
    pos += n;
    return static_cast<long>(n);
  };
}

// The previous selection, narrowed to its second record as a reselect
// would leave it.
void FillPrevious(DataList& records, SList& view) {
  StRec rec;
  std::strcpy(rec.name, "previous");
  records.AddToTail(rec);
  rec.SetInfo("kept");
  view.AddToTail(records.AddToTail(rec));
}

void RequirePrevious(const DataList& records, const SList& view) {
  RequireConsistent(records, view);
  Require(records.count == 2 && view.count == 1);
  Require(view.head.next->elm == records.head.prev);
  Require(std::strcmp(records.head.prev->data.info, "kept") == 0);
}

void RequireRoundTrip(const DataList& records, const std::vector<ExpectedRecord>& expected) {
  std::string encoded;
  for (const DataElm* node = records.head.next; node != &records.head; node = node->next) {
    AppendRecord(encoded, node->data);
  }
  AppendStreamEnd(encoded);
  DataList again;
  SList againView;
  Require(ReadSelectionFrom(PiecesOf(encoded, encoded.size(), false), again, againView) == kExchangeOk);
  RequireSelection(again, againView, expected);
}

// The same stream under a selection limit: one that it fits exactly is
// no obstacle, one record fewer refuses it and keeps the previous one.
void RequireLimitHolds(std::string_view bytes, std::size_t piece, bool endWithError,
                       const std::vector<ExpectedRecord>& expected) {
  if (expected.size() < 2) return;  // a limit of 0 records means none
  for (const std::uint64_t most : {std::uint64_t{expected.size()}, std::uint64_t{expected.size() - 1}}) {
    DataList records;
    SList view;
    FillPrevious(records, view);
    ClearExchangeTrouble();
    const int result =
        ReadSelectionFrom(PiecesOf(bytes, piece, endWithError), records, view, SelectionLimit{most, 0});
    if (most == expected.size()) {
      Require(result == kExchangeOk);
      RequireSelection(records, view, expected);
    } else {
      Require(result == kSelectionNoMemory && LastExchangeTrouble() == ExchangeTrouble::kSelectionTooLarge);
      RequirePrevious(records, view);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + (data[0] & 0x3F);
  const bool endWithError = (data[0] & 0x80) != 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  const Expected expected = PlainReader(bytes, endWithError).Read();
  DataList records;
  SList view;
  FillPrevious(records, view);
  const int result = ReadSelectionFrom(PiecesOf(bytes, piece, endWithError), records, view);

  Require(result == expected.result);
  if (result == kExchangeOk) {
    RequireSelection(records, view, expected.records);
    RequireRoundTrip(records, expected.records);
    RequireLimitHolds(bytes, piece, endWithError, expected.records);
  } else {
    RequirePrevious(records, view);
  }
  return 0;
}
