/*
 * Turns a frame's request line into a ParsedRequest: the line is copied into a fixed, zero-ended
 * buffer, normalised, typed by GetRT, and then the words of that type are checked and read. Any
 * failure leaves the kind at kRefused, with the database already filled in.
 */
#include "server/requests/parsed_request.h"

#include <cstring>

#include "requanfunc/criteria.h"
#include "requanfunc/record_values.h"
#include "requanfunc/request_line.h"
#include "server/requests/sound_words.h"

namespace {

// Names are checked with no pattern exemption, and printable texts only for an insert; a GetValue
// failure or an empty name refuses the write.
bool ReadWrite(char* words, bool insert, WriteOp& write) {
  const bool sound = NamesFit(words, false) && (!insert || TextsArePrintable(words));
  if (!sound || GetValue(words, write.record) != 0) return false;
  write.kind = insert ? WriteOp::Kind::kInsert : WriteOp::Kind::kRemove;
  return write.record.name[0] != '\0';
}

}  // namespace

ParsedRequest ParseRequest(std::int32_t database, const std::string& text) {
  ParsedRequest request;
  request.database = database;
  request.write.database = database;
  // The word readers work on a line of their own, normalised as the
  // client's own readers see it, so a raw client gets the same meaning.
  char line[kRequestLineSize];
  // A text as long as the buffer leaves no room for the terminator, and an embedded zero byte
  // would cut the line short, so both are refused.
  if (text.size() >= sizeof line || text.find('\0') != std::string::npos) return request;
  std::memcpy(line, text.data(), text.size());
  line[text.size()] = '\0';
  NormalizeRequest(line);
  int type = kRtOther;
  char* words = GetRT(line, type);
  if (words == nullptr) return request;
  bool sound = true;
  ParsedRequest::Kind kind = ParsedRequest::Kind::kRefused;
  switch (type) {
    case kRtInsert:
    case kRtRemove:
      sound = ReadWrite(words, type == kRtInsert, request.write);
      kind = type == kRtInsert ? ParsedRequest::Kind::kInsert : ParsedRequest::Kind::kRemove;
      break;
    case kRtSelect:
      sound = NamesFit(words, true) && GetCrit(words, request.criteria.low, request.criteria.high) == 0;
      kind = ParsedRequest::Kind::kSelect;
      break;
    case kRtDBinfo:
      kind = ParsedRequest::Kind::kDBinfo;
      break;
    case kRtCloseserver:
      kind = ParsedRequest::Kind::kCloseserver;
      break;
    // An unknown type keeps the kind kRefused even though sound stays true.
    default:
      break;
  }
  if (sound) request.kind = kind;
  return request;
}
