/*
 * Writes records and the stream's end marker in the little-endian wire layout, and decodes such a
 * stream from bytes that arrive in arbitrary pieces. Feed uses a fast path, TakeWholeRecords, only
 * at a record boundary, for records lying whole in the current buffer, and otherwise a
 * field-by-field state machine (field_, int_, nameFilled_, info_) that carries a record cut across
 * Feed calls. Both fill the shared record_ and hand each finished record to the sink, whose false
 * return stops the stream as kNoMemory.
 */
#include "protocol/record_stream.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "protocol/wire_format.h"

namespace {

// Writes the four bytes lowest first, as AppendInt32 does, but into space already sized; returns
// the position after them.
char* PutInt32(char* at, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  at[0] = static_cast<char>(bits & 0xFF);
  at[1] = static_cast<char>((bits >> 8) & 0xFF);
  at[2] = static_cast<char>((bits >> 16) & 0xFF);
  at[3] = static_cast<char>((bits >> 24) & 0xFF);
  return at + 4;
}

char* PutBytes(char* at, const char* bytes, std::size_t size) {
  // The copy is skipped for size zero, where bytes may be null for an absent info.
  if (size > 0) std::memcpy(at, bytes, size);
  return at + size;
}

}  // namespace

void AppendRecord(std::string& out, const StRec& rec) { AppendRecord(out, ViewOf(rec)); }

// One growth of the buffer per record, then the fields written in place:
// a large answer holds millions of records.
void AppendRecord(std::string& out, const StRecView& rec) {
  // A longer name is cut to kMaxNameLength so the decoder, which breaks on a longer length, can
  // read the record.
  const std::size_t nameLength = std::min(rec.nameLength, static_cast<std::size_t>(kMaxNameLength));
  const std::size_t infoLength = rec.info == nullptr ? 0 : rec.infoLength;
  const std::size_t start = out.size();
  // Five int32 fields (name length, group, two rating numbers, info length) plus both texts; a
  // 3-byte name and 10-byte info take 20 + 13 = 33 bytes.
  out.resize(start + 4 * 5 + nameLength + infoLength);
  char* at = &out[start];
  at = PutInt32(at, static_cast<std::int32_t>(nameLength));
  at = PutBytes(at, rec.name, nameLength);
  at = PutInt32(at, rec.group);
  at = PutInt32(at, rec.ratingNum);
  at = PutInt32(at, rec.ratingDen);
  // A null info is sent as length -1, kept apart from an empty text, which is sent as 0.
  at = PutInt32(at, rec.info == nullptr ? -1 : static_cast<std::int32_t>(infoLength));
  PutBytes(at, rec.info, infoLength);
}

void AppendStreamEnd(std::string& out) { AppendInt32(out, -1); }

RecordStreamDecoder::RecordStreamDecoder(RecordPartsSink sink) : sink_(std::move(sink)) {}

std::size_t RecordStreamDecoder::Feed(const char* data, std::size_t size) {
  std::size_t taken = 0;
  while (state_ == State::kNeedMore && taken < size) {
    const char* rest = data + taken;
    const std::size_t left = size - taken;
    if (AtRecordBoundary()) {
      const std::size_t whole = TakeWholeRecords(rest, left);
      taken += whole;
      // A record was taken, so the fast path is tried again; only when it takes nothing does the
      // field path below read the rest, so a cut-off record is never skipped.
      if (whole > 0) continue;
    }
    switch (field_) {
      case Field::kName:
        taken += TakeName(rest, left);
        break;
      case Field::kInfo:
        taken += TakeInfo(rest, left);
        break;
      default:
        taken += int_.TakeThen(rest, left, [this](std::int32_t value) { OnInt(value); });
        break;
    }
  }
  return taken;
}

void RecordStreamDecoder::Finish() {
  if (state_ != State::kNeedMore) return;
  // An Int32Reader holding some bytes of the next name length counts as inside a record, so a
  // stream cut after two such bytes is broken.
  state_ = AtRecordBoundary() ? State::kEnded : State::kBroken;
}

// The records that lie whole in `data` go to the parts sink straight from
// it, info text included, without the field-by-field steps; the first one
// that is cut off, or that ends or breaks the stream, is left to them.
std::size_t RecordStreamDecoder::TakeWholeRecords(const char* data, std::size_t size) {
  constexpr std::size_t kNumbers = 3 * 4;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  std::size_t at = 0;
  while (state_ == State::kNeedMore && size - at >= 4) {
    const std::int32_t nameLength = DecodeInt32(bytes + at);
    // A negative or oversized length is left to OnInt, which sets kEnded or kBroken.
    if (nameLength < 0 || nameLength > kMaxNameLength) break;
    const std::size_t name = at + 4;
    const std::size_t numbers = name + static_cast<std::size_t>(nameLength);
    const std::size_t infoLength = numbers + kNumbers;
    // Everything through the info length must be present; a 5-byte name needs 4 + 5 + 12 + 4 = 25
    // bytes from at.
    if (size - at < 4 + static_cast<std::size_t>(nameLength) + kNumbers + 4) break;
    const std::int32_t length = DecodeInt32(bytes + infoLength);
    const std::size_t info = infoLength + 4;
    const std::size_t infoSize = length < 0 ? 0 : static_cast<std::size_t>(length);
    if (size - info < infoSize) break;
    std::memcpy(record_.name, data + name, static_cast<std::size_t>(nameLength));
    record_.name[nameLength] = '\0';
    record_.group = DecodeInt32(bytes + numbers);
    record_.ratingNum = DecodeInt32(bytes + numbers + 4);
    record_.ratingDen = DecodeInt32(bytes + numbers + 8);
    if (!sink_(record_, length < 0 ? nullptr : data + info, infoSize)) state_ = State::kNoMemory;
    at = info + infoSize;
  }
  return at;
}

std::size_t RecordStreamDecoder::TakeName(const char* data, std::size_t size) {
  const std::size_t n = std::min(nameLength_ - nameFilled_, size);
  std::memcpy(record_.name + nameFilled_, data, n);
  nameFilled_ += n;
  if (nameFilled_ == nameLength_) {
    record_.name[nameLength_] = '\0';
    field_ = Field::kGroup;
  }
  return n;
}

std::size_t RecordStreamDecoder::TakeInfo(const char* data, std::size_t size) {
  const std::size_t n = std::min(infoLength_ - info_.size(), size);
  try {
    info_.append(data, n);
  } catch (const std::bad_alloc&) {
    state_ = State::kNoMemory;
    return n;
  }
  if (info_.size() == infoLength_) DeliverRecord();
  return n;
}

void RecordStreamDecoder::OnInt(std::int32_t value) {
  switch (field_) {
    case Field::kNameLength:
      if (value < 0) {
        state_ = State::kEnded;
      } else if (value > kMaxNameLength) {
        state_ = State::kBroken;  // would not fit the name field
      } else {
        nameLength_ = static_cast<std::size_t>(value);
        nameFilled_ = 0;
        record_.name[0] = '\0';
        field_ = nameLength_ == 0 ? Field::kGroup : Field::kName;
      }
      break;
    case Field::kGroup:
      record_.group = value;
      field_ = Field::kRatingNum;
      break;
    case Field::kRatingNum:
      record_.ratingNum = value;
      field_ = Field::kRatingDen;
      break;
    case Field::kRatingDen:
      record_.ratingDen = value;
      field_ = Field::kInfoLength;
      break;
    case Field::kInfoLength:
      hasInfo_ = value >= 0;
      infoLength_ = hasInfo_ ? static_cast<std::size_t>(value) : 0;
      // A negative length has become 0 above, so only an announced text longer than the limit is
      // refused.
      if (infoLength_ > maxInfoLength_) {
        infoLengthRefused_ = true;
        state_ = State::kNoMemory;
        break;
      }
      info_.clear();
      field_ = Field::kInfo;
      // With no info bytes to wait for, the record goes out here; DeliverRecord sets field_ back
      // to kNameLength, overriding kInfo.
      if (infoLength_ == 0) DeliverRecord();
      break;
    default:
      break;
  }
}

// The record is whole: hand it to the sink and start the next one.
void RecordStreamDecoder::DeliverRecord() {
  field_ = Field::kNameLength;
  if (!sink_(record_, hasInfo_ ? info_.data() : nullptr, info_.size())) state_ = State::kNoMemory;
}
