#include <algorithm>
#include <cstdint>
#include <utility>

#include "DBclient/connection.h"
#include "DBclient/dbclient.h"
#include "DBclient/request_exchange.h"
#include "DBclient/result_codes.h"
#include "protocol/record_stream.h"

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

int StreamResult(RecordStreamDecoder::State state) {
  switch (state) {
    case RecordStreamDecoder::State::kEnded:
      return kExchangeOk;
    case RecordStreamDecoder::State::kNoMemory:
      return kSelectionNoMemory;
    default:
      return kSelectionBroken;
  }
}

bool NoteNoMemory() {
  NoteExchangeTrouble(ExchangeTrouble::kNoMemory);
  return false;
}

// Counts what a selection takes as it comes in, against its limit.
class SelectionBudget {
 public:
  explicit SelectionBudget(const SelectionLimit& limit) : limit_(limit) {}

  // False, with the trouble noted, when one more record would pass the limit.
  bool Take(std::size_t infoLength) {
    const std::uint64_t records = records_ + 1;
    const std::uint64_t bytes = bytes_ + SelectionBytesPerRecord(infoLength);
    if ((limit_.records != 0 && records > limit_.records) || (limit_.bytes != 0 && bytes > limit_.bytes)) {
      NoteExchangeTrouble(ExchangeTrouble::kSelectionTooLarge);
      return false;
    }
    records_ = records;
    bytes_ = bytes;
    return true;
  }

 private:
  SelectionLimit limit_;
  std::uint64_t records_ = 0;
  std::uint64_t bytes_ = 0;
};

}  // namespace

std::uint64_t SelectionBytesPerRecord(std::size_t infoLength) {
  return sizeof(DataElm) + sizeof(SLElm) + infoLength + 1;
}

int SelectDBcli(DataList& records, SList& view, const char* request) {
  int fd = -1;
  const int code = OpenRequest(CurrentCredentials(), request, fd);
  if (code < 0) return code;
  const int result = readSelection(fd, records, view);
  CloseConnection(fd);
  return result;
}

int readSelection(int fd, DataList& records, SList& view) {
  return ReadSelectionFrom([fd](char* buffer, std::size_t size) { return ReadSome(fd, buffer, size); }, records,
                           view, SessionExchangeSettings().selectionLimit);
}

// The new selection is built aside and becomes current only when the
// stream ended cleanly, so a broken answer never costs the user the
// selection they had.
int ReadSelectionFrom(const ByteSource& source, DataList& records, SList& view, const SelectionLimit& limit) {
  // On the stack: a large heap block here would make the allocator tidy up
  // all the small blocks the previous selection left, on every select.
  char buffer[kReadChunk];
  // One object for the sink to capture, so that the sink fits the
  // function object's own room: building it allocates nothing.
  struct NewSelection {
    explicit NewSelection(const SelectionLimit& selectionLimit) : budget(selectionLimit) {}
    DataList records;  // first: the view goes before its records
    SList view;
    SelectionBudget budget;
  } incoming(limit);
  // Records, info texts and view nodes go into the memory of the new
  // selection as a whole, released in one piece when it is replaced.
  RecordStreamDecoder decoder(RecordStreamDecoder::RecordPartsSink(
      [&incoming](const StRec& fields, const char* info, std::size_t infoLength) {
        if (!incoming.budget.Take(infoLength)) return false;
        DataElm* node = incoming.records.AddToTailPacked(fields, info, infoLength);
        if (node == nullptr) return NoteNoMemory();
        if (incoming.view.AddToTailPooled(node) != 0) {
          incoming.records.Delete(node);
          return NoteNoMemory();
        }
        return true;
      }));

  // A text longer than the whole limit could never be kept: refused as
  // soon as its length is known, not after gathering it.
  if (limit.bytes != 0) decoder.LimitInfoLength(static_cast<std::size_t>(std::min<std::uint64_t>(limit.bytes, SIZE_MAX)));
  while (decoder.state() == RecordStreamDecoder::State::kNeedMore) {
    const long got = source(buffer, sizeof buffer);
    // A failed read (a Ctrl-C included) is no end of the stream: what came
    // so far may be any part of the answer.
    if (got < 0) break;
    if (got == 0) {
      decoder.Finish();  // the end of the connection
      break;
    }
    decoder.Feed(buffer, static_cast<std::size_t>(got));
  }

  if (decoder.InfoLengthRefused()) NoteExchangeTrouble(ExchangeTrouble::kSelectionTooLarge);
  const int result = StreamResult(decoder.state());
  if (result == kExchangeOk) {
    records.Swap(incoming.records);
    view.Swap(incoming.view);
  }
  return result;
}
