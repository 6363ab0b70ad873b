// The record stream that follows the status byte of a `select` answer.
//
// Per record: name length L (int32; negative ends the stream), L name
// bytes, group, ratingNum, ratingDen (int32 each), info length K (int32;
// negative: no info text), K info bytes. The stream may also end by the
// connection closing, but only at a record boundary: a stream that breaks
// off inside a record is broken, and so is a name length above 63.
#ifndef RECDB_PROTOCOL_RECORD_STREAM_H_
#define RECDB_PROTOCOL_RECORD_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "protocol/wire_format.h"
#include "strec/strec.h"
#include "strec/strec_view.h"

void AppendRecord(std::string& out, const StRec& rec);
// The same from bytes read in place (a store's row), copied once.
void AppendRecord(std::string& out, const StRecView& rec);
void AppendStreamEnd(std::string& out);

class RecordStreamDecoder {
 public:
  enum class State {
    kNeedMore,  // more bytes may follow
    kEnded,     // a clean end: a negative name length, or Finish at a boundary
    kBroken,    // cut inside a record, or an impossible name length
    kNoMemory,  // a record could not be stored
  };

  // Receives each complete record: the name and numbers in `fields` (whose
  // info is null) and the info text apart, `info` null for none, else
  // `infoLength` bytes that may hold a zero byte. The bytes are valid during
  // the call only, which spares a heap text per record for a sink that
  // keeps the text elsewhere. Returns false when it could not store the
  // record (out of memory), which stops the stream.
  using RecordPartsSink = std::function<bool(const StRec& fields, const char* info, std::size_t infoLength)>;

  explicit RecordStreamDecoder(RecordPartsSink sink);

  // Takes bytes while the stream goes on; returns how many it took.
  std::size_t Feed(const char* data, std::size_t size);
  // The connection has ended: a clean end at a record boundary, else broken.
  void Finish();
  // Refuses (kNoMemory) a record whose info text is announced longer than
  // `most` bytes, before any of the text is held: a text that arrives in
  // pieces is gathered whole before the sink sees it.
  void LimitInfoLength(std::size_t most) { maxInfoLength_ = most; }
  // Whether that limit stopped the stream.
  bool InfoLengthRefused() const { return infoLengthRefused_; }

  State state() const { return state_; }

 private:
  enum class Field { kNameLength, kName, kGroup, kRatingNum, kRatingDen, kInfoLength, kInfo };

  std::size_t TakeWholeRecords(const char* data, std::size_t size);
  std::size_t TakeName(const char* data, std::size_t size);
  std::size_t TakeInfo(const char* data, std::size_t size);
  void OnInt(std::int32_t value);
  void DeliverRecord();
  bool AtRecordBoundary() const { return field_ == Field::kNameLength && int_.Empty(); }

  RecordPartsSink sink_;
  State state_ = State::kNeedMore;
  Field field_ = Field::kNameLength;
  Int32Reader int_;
  std::size_t nameLength_ = 0;
  std::size_t nameFilled_ = 0;
  bool hasInfo_ = false;
  std::size_t infoLength_ = 0;
  std::size_t maxInfoLength_ = static_cast<std::size_t>(-1);
  bool infoLengthRefused_ = false;
  // Grows with the bytes that actually arrive, never with the announced
  // length, so a lying length cannot make the client reserve memory.
  std::string info_;
  StRec record_;
};

#endif  // RECDB_PROTOCOL_RECORD_STREAM_H_
