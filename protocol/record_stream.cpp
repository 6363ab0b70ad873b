#include "record_stream.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "wire_format.h"

void AppendRecord(std::string& out, const StRec& rec) {
  const std::size_t nameLength = strnlen(rec.name, kNameSize - 1);
  AppendInt32(out, static_cast<std::int32_t>(nameLength));
  out.append(rec.name, nameLength);
  AppendInt32(out, rec.group);
  AppendInt32(out, rec.ratingNum);
  AppendInt32(out, rec.ratingDen);
  if (rec.info == nullptr) {
    AppendInt32(out, -1);
    return;
  }
  const std::size_t infoLength = std::strlen(rec.info);
  AppendInt32(out, static_cast<std::int32_t>(infoLength));
  out.append(rec.info, infoLength);
}

void AppendStreamEnd(std::string& out) { AppendInt32(out, -1); }

RecordStreamDecoder::RecordStreamDecoder(RecordSink sink) : sink_(std::move(sink)) {}

std::size_t RecordStreamDecoder::Feed(const char* data, std::size_t size) {
  std::size_t taken = 0;
  while (state_ == State::kNeedMore && taken < size) {
    const char* rest = data + taken;
    const std::size_t left = size - taken;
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
  state_ = AtRecordBoundary() ? State::kEnded : State::kBroken;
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
      info_.clear();
      field_ = Field::kInfo;
      if (infoLength_ == 0) DeliverRecord();
      break;
    default:
      break;
  }
}

// The record is whole: hand it to the sink and start the next one. An info
// text holding a zero byte is kept up to that byte, as a record keeps it.
void RecordStreamDecoder::DeliverRecord() {
  field_ = Field::kNameLength;
  if (hasInfo_ && !record_.TrySetInfo(info_.data(), info_.size())) {
    state_ = State::kNoMemory;
    return;
  }
  bool stored = false;
  try {
    stored = sink_(std::move(record_));
  } catch (const std::bad_alloc&) {
    stored = false;
  }
  record_.TrySetInfo(nullptr, 0);  // frees the text when the sink did not take it
  if (!stored) state_ = State::kNoMemory;
}
