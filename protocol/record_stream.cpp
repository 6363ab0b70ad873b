#include "record_stream.h"

#include <cstring>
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

std::size_t RecordStreamDecoder::Feed(const char*, std::size_t) {  // placeholder
  state_ = State::kBroken;
  return 0;
}

void RecordStreamDecoder::Finish() {
  if (state_ == State::kNeedMore) state_ = State::kEnded;
}
