#include "request_handler.h"

#include <cstring>
#include <memory>

#include "criteria.h"
#include "info_answer.h"
#include "record_stream.h"
#include "record_values.h"
#include "request_line.h"
#include "schecking.h"
#include "sound_words.h"
#include "wire_format.h"

namespace {

bool SendStatus(AnswerSink& out, unsigned char status) {
  const char byte = static_cast<char>(status);
  return out.Write(&byte, 1);
}

unsigned char StatusOf(StoreResult result) { return result == StoreResult::kOk ? kStatusOk : kStatusRefused; }

void Insert(std::int32_t database, char* words, StoreSession& store, AnswerSink& out) {
  StRec rec;
  if (!NamesFit(words, false) || !TextsArePrintable(words) || GetValue(words, rec) != 0 || rec.name[0] == '\0') {
    SendStatus(out, kStatusRefused);
    return;
  }
  SendStatus(out, StatusOf(store.Insert(database, rec)));
}

// Control bytes are let through here: a record stored before they were
// refused can still be removed by its name.
void Remove(std::int32_t database, char* words, StoreSession& store, AnswerSink& out) {
  StRec rec;
  if (!NamesFit(words, false) || GetValue(words, rec) != 0 || rec.name[0] == '\0') {
    SendStatus(out, kStatusRefused);
    return;
  }
  SendStatus(out, StatusOf(store.Remove(database, rec.name)));
}

// Records per chunk of the scan: small enough that a chunk never holds
// many blocks of the answer, large enough to make the calls cheap.
constexpr std::size_t kScanChunk = 256;

void Select(std::int32_t database, char* words, StoreSession& store, AnswerSink& out) {
  ScanCriteria criteria;
  if (!NamesFit(words, true) || GetCrit(words, criteria.low, criteria.high) != 0) {
    SendStatus(out, kStatusRefused);
    return;
  }
  std::unique_ptr<RecordCursor> cursor = store.OpenScan(database, &criteria);
  if (cursor == nullptr) {
    SendStatus(out, kStatusRefused);
    return;
  }
  AnswerBuffer buffer(out);
  buffer.pending().push_back(static_cast<char>(kStatusOk));
  // The store may send more than the criteria allow, never less: the
  // matcher has the last word on every record, as in reselect.
  const auto visit = [&](const StRec& rec) {
    if (SChecking(rec, criteria.low, criteria.high) != 0) return true;
    AppendRecord(buffer.pending(), rec);
    return buffer.pending().size() < AnswerBuffer::kBlockSize;
  };
  for (;;) {
    const RecordCursor::Step step = cursor->Next(kScanChunk, visit);
    if (step == RecordCursor::Step::kFailed) {
      // The status already said yes: end on a record cut short, which the
      // client sees as a broken stream rather than a short but clean one.
      AppendInt32(buffer.pending(), 1);
      buffer.Flush();
      return;
    }
    if (step == RecordCursor::Step::kEnd) break;
    // A client gone away: dropping the cursor cancels the query.
    if (!buffer.FlushIfFull()) return;
  }
  AppendStreamEnd(buffer.pending());
  buffer.Flush();
}

void Describe(std::int32_t database, StoreSession& store, AnswerSink& out) {
  std::int64_t count = 0;
  if (store.Count(database, count) != StoreResult::kOk) {
    SendStatus(out, kStatusRefused);
    return;
  }
  std::string answer(1, static_cast<char>(kStatusOk));
  answer += EncodeInfoAnswer(DescribeDatabase(database, count));
  out.Write(answer.data(), answer.size());
}

}  // namespace

std::string DescribeDatabase(std::int32_t database, std::int64_t count) {
  return "Database " + std::to_string(database) + ": " + std::to_string(count) +
         (count == 1 ? " record." : " records.");
}

RequestOutcome HandleRequest(const ServerRequest& request, const PasswordCheck& password, StoreSession& store,
                             AnswerSink& out) {
  if (!password.Accepts(request.password)) {
    SendStatus(out, kStatusPasswordRefused);
    return RequestOutcome::kDone;
  }
  // The word readers work on a line of their own, normalised as the
  // client's own readers see it, so a raw client gets the same meaning.
  char line[kRequestLineSize];
  if (request.text.size() >= sizeof line || request.text.find('\0') != std::string::npos) {
    SendStatus(out, kStatusRefused);
    return RequestOutcome::kDone;
  }
  std::memcpy(line, request.text.data(), request.text.size());
  line[request.text.size()] = '\0';
  NormalizeRequest(line);
  int type = kRtOther;
  char* words = GetRT(line, type);
  if (words == nullptr) type = kRtOther;

  switch (type) {
    case kRtInsert:
      Insert(request.database, words, store, out);
      break;
    case kRtRemove:
      Remove(request.database, words, store, out);
      break;
    case kRtSelect:
      Select(request.database, words, store, out);
      break;
    case kRtDBinfo:
      Describe(request.database, store, out);
      break;
    case kRtCloseserver:
      SendStatus(out, kStatusOk);
      return RequestOutcome::kStopServer;
    default:
      SendStatus(out, kStatusRefused);
      break;
  }
  return RequestOutcome::kDone;
}
