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

}  // namespace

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
                           view);
}

// The new selection is built aside and becomes current only when the
// stream ended cleanly, so a broken answer never costs the user the
// selection they had.
int ReadSelectionFrom(const ByteSource& source, DataList& records, SList& view) {
  // On the stack: a large heap block here would make the allocator tidy up
  // all the small blocks the previous selection left, on every select.
  char buffer[kReadChunk];
  DataList newRecords;  // declared first: the view goes before its records
  SList newView;
  // Records, info texts and view nodes go into the memory of the new
  // selection as a whole, released in one piece when it is replaced.
  RecordStreamDecoder decoder(RecordStreamDecoder::RecordPartsSink(
      [&newRecords, &newView](const StRec& fields, const char* info, std::size_t infoLength) {
        DataElm* node = newRecords.AddToTailPacked(fields, info, infoLength);
        if (node == nullptr) return false;
        if (newView.AddToTailPooled(node) != 0) {
          newRecords.Delete(node);
          return false;
        }
        return true;
      }));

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

  const int result = StreamResult(decoder.state());
  if (result == kExchangeOk) {
    records.Swap(newRecords);
    view.Swap(newView);
  }
  return result;
}
