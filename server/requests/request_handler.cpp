/*
 * Builds answers in a caller's string, each starting with a single status byte, kStatusOk or
 * kStatusRefused. AnswerRead dispatches a parsed select or DBinfo to the lent session. An accepted
 * select gets only its status byte and hands back a SelectStream that owns the cursor, while
 * DBinfo appends its encoded text at once.
 */
#include "server/requests/request_handler.h"

#include "protocol/info_answer.h"
#include "protocol/wire_format.h"

namespace {

std::unique_ptr<SelectStream> Select(const ParsedRequest& request, StoreSession& store, std::string& out) {
  std::unique_ptr<RecordCursor> cursor = store.OpenScan(request.database, &request.criteria);
  // When OpenScan yields no cursor, the select is refused and no stream is returned.
  if (cursor == nullptr) {
    out.push_back(static_cast<char>(kStatusRefused));
    return nullptr;
  }
  out.push_back(static_cast<char>(kStatusOk));
  return std::make_unique<SelectStream>(request.criteria, std::move(cursor));
}

void Describe(std::int32_t database, StoreSession& store, std::string& out) {
  std::int64_t count = 0;
  // A failed count refuses the DBinfo with no text after the status byte.
  if (store.Count(database, count) != StoreResult::kOk) {
    out.push_back(static_cast<char>(kStatusRefused));
    return;
  }
  out.push_back(static_cast<char>(kStatusOk));
  out += EncodeInfoAnswer(DescribeDatabase(database, count, store.Condition()));
}

}  // namespace

std::string StatusAnswer(unsigned char status) { return std::string(1, static_cast<char>(status)); }

std::string WriteAnswer(StoreResult result) {
  return StatusAnswer(result == StoreResult::kOk ? kStatusOk : kStatusRefused);
}

std::string DescribeDatabase(std::int32_t database, std::int64_t count, const StoreCondition& condition) {
  // For database 7, a count of 1 gives "Database 7: 1 record." and a count of 0 gives "Database 7:
  // 0 records.".
  std::string text = "Database " + std::to_string(database) + ": " + std::to_string(count) +
                     (count == 1 ? " record." : " records.");
  if (condition.readOnly) text += " The store is read-only: writes are refused.";
  if (condition.lastWriteFoundNoSpace) text += " The last write failed: the disk is full.";
  return text;
}

void AnswerRead(const ParsedRequest& request, StoreSession& store, std::string& out,
                std::unique_ptr<SelectStream>& records) {
  // Reset first, so a stream left from an earlier request never outlives this answer; records
  // stays null for anything but an accepted select.
  records.reset();
  switch (request.kind) {
    case ParsedRequest::Kind::kSelect:
      records = Select(request, store, out);
      return;
    case ParsedRequest::Kind::kDBinfo:
      Describe(request.database, store, out);
      return;
    default:
      // Writes, refusals and closeserver reaching here get a refused status and nothing more.
      out.push_back(static_cast<char>(kStatusRefused));  // no read
      return;
  }
}
