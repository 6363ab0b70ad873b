#include "server/requests/request_handler.h"

#include <cstring>
#include <memory>

#include "protocol/info_answer.h"
#include "protocol/record_stream.h"
#include "protocol/wire_format.h"
#include "requanfunc/criteria.h"
#include "requanfunc/record_values.h"
#include "requanfunc/request_line.h"
#include "server/requests/sound_words.h"
#include "strec/schecking.h"

namespace {

void SendStatus(std::string& out, unsigned char status) { out.push_back(static_cast<char>(status)); }

unsigned char StatusOf(StoreResult result) { return result == StoreResult::kOk ? kStatusOk : kStatusRefused; }

void Insert(std::int32_t database, char* words, StoreSession& store, std::string& out) {
  StRec rec;
  if (!NamesFit(words, false) || !TextsArePrintable(words) || GetValue(words, rec) != 0 || rec.name[0] == '\0') {
    SendStatus(out, kStatusRefused);
    return;
  }
  SendStatus(out, StatusOf(store.Insert(database, rec)));
}

// Control bytes are let through here: a record stored before they were
// refused can still be removed by its name.
void Remove(std::int32_t database, char* words, StoreSession& store, std::string& out) {
  StRec rec;
  if (!NamesFit(words, false) || GetValue(words, rec) != 0 || rec.name[0] == '\0') {
    SendStatus(out, kStatusRefused);
    return;
  }
  SendStatus(out, StatusOf(store.Remove(database, rec.name)));
}

// An accepted select answers its status byte here; its records follow
// through the stream.
std::unique_ptr<SelectStream> Select(std::int32_t database, char* words, StoreSession& store, std::string& out) {
  ScanCriteria criteria;
  if (!NamesFit(words, true) || GetCrit(words, criteria.low, criteria.high) != 0) {
    SendStatus(out, kStatusRefused);
    return nullptr;
  }
  std::unique_ptr<RecordCursor> cursor = store.OpenScan(database, &criteria);
  if (cursor == nullptr) {
    out.push_back(static_cast<char>(kStatusRefused));
    return nullptr;
  }
  out.push_back(static_cast<char>(kStatusOk));
  return std::make_unique<SelectStream>(criteria, std::move(cursor));
}

void Describe(std::int32_t database, StoreSession& store, std::string& out) {
  std::int64_t count = 0;
  if (store.Count(database, count) != StoreResult::kOk) {
    SendStatus(out, kStatusRefused);
    return;
  }
  SendStatus(out, kStatusOk);
  out += EncodeInfoAnswer(DescribeDatabase(database, count, store.Condition()));
}

}  // namespace

std::string DescribeDatabase(std::int32_t database, std::int64_t count, const StoreCondition& condition) {
  std::string text = "Database " + std::to_string(database) + ": " + std::to_string(count) +
                     (count == 1 ? " record." : " records.");
  if (condition.readOnly) text += " The store is read-only: writes are refused.";
  if (condition.lastWriteFoundNoSpace) text += " The last write failed: the disk is full.";
  return text;
}

int RequestTypeOf(const std::string& text) {
  char line[kRequestLineSize];
  if (text.size() >= sizeof line) return kRtOther;
  std::memcpy(line, text.data(), text.size());
  line[text.size()] = '\0';
  NormalizeRequest(line);
  int type = kRtOther;
  return GetRT(line, type) != nullptr ? type : kRtOther;
}

RequestOutcome StartRequest(const ServerRequest& request, const PasswordCheck& password, StoreSession& store,
                            std::string& out, std::unique_ptr<SelectStream>& records) {
  records.reset();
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
      records = Select(request.database, words, store, out);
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

RequestOutcome HandleRequest(const ServerRequest& request, const PasswordCheck& password, StoreSession& store,
                             AnswerSink& out) {
  std::string answer;
  std::unique_ptr<SelectStream> records;
  const RequestOutcome outcome = StartRequest(request, password, store, answer, records);
  if (records == nullptr) {
    out.Write(answer.data(), answer.size());
    return outcome;
  }
  // A client gone away ends the answer: dropping the stream cancels the
  // query.
  bool ended = false;
  while (!ended) {
    ended = records->Fill(answer, kAnswerBlockSize);
    if (!out.Write(answer.data(), answer.size())) break;
    answer.clear();
  }
  return outcome;
}
