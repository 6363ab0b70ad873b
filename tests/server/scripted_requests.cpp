/*
 * Keeps a model of what the store should hold, a map from database number and name to a record,
 * and judges each server answer against it. Requests are read with the same request-line functions
 * the server uses, WriteOutcome turns an insert or remove into the model's next state, and Judge
 * checks each answer against the latest state, adding a new state to states_ when a write is
 * accepted. Steps marked withNext are grouped by Sendings and sent by AnswerTogether so that their
 * writes commit as one batch; LeaveUnanswered records the all-or-nothing outcome of a batch whose
 * answers never came. ReadHoldings and IntegrityCheck read the store back afterwards for
 * comparison.
 */
#include "tests/server/scripted_requests.h"

#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <sstream>

#include "protocol/info_answer.h"
#include "protocol/record_stream.h"
#include "protocol/request_frame.h"
#include "protocol/wire_format.h"
#include "requanfunc/criteria.h"
#include "requanfunc/record_values.h"
#include "requanfunc/request_line.h"
#include "server/requests/request_handler.h"
#include "strec/schecking.h"
#include "tests/server/store_reading.h"

namespace {

// A request read the way the server reads it, by the test's own reading.
struct Expected {
  // type comes from GetRT; rec is filled only for insert and remove, low and high only for select.
  int type = kRtOther;
  StRec rec;
  StRec low;
  StRec high;
};

// snprintf cuts text longer than the buffer and always ends it with a zero byte; NormalizeRequest
// edits the line in place before GetRT reads the request word and returns the rest.
Expected Parse(const char* text) {
  char line[kRequestLineSize];
  std::snprintf(line, sizeof line, "%s", text);
  NormalizeRequest(line);
  Expected parsed;
  char* words = GetRT(line, parsed.type);
  if (parsed.type == kRtInsert || parsed.type == kRtRemove) GetValue(words, parsed.rec);
  if (parsed.type == kRtSelect) GetCrit(words, parsed.low, parsed.high);
  return parsed;
}

// Keeps the records of `database` that SChecking, the matcher the server uses, accepts for the
// select's bounds.
std::vector<Rec> Matching(const Holdings& holdings, std::int32_t database, const Expected& request) {
  std::vector<Rec> out;
  for (const auto& [key, rec] : holdings) {
    if (key.first != database) continue;
    const StRec candidate = MakeStRec(rec);
    if (SChecking(candidate, request.low, request.high) == 0) out.push_back(rec);
  }
  return out;
}

std::int64_t CountIn(const Holdings& holdings, std::int32_t database) {
  std::int64_t count = 0;
  for (const auto& entry : holdings) count += entry.first.first == database ? 1 : 0;
  return count;
}

enum class Reply { kOk, kRefused, kBroken, kOther };

// A refusal is exactly one refusal byte; that byte followed by more is kOther, as is an empty
// answer. An ok status is judged by its first byte only, and the length is checked by the caller.
Reply StatusOf(const std::string& bytes) {
  if (bytes.empty()) return Reply::kOther;
  if (static_cast<unsigned char>(bytes[0]) == kStatusRefused) return bytes.size() == 1 ? Reply::kRefused : Reply::kOther;
  return static_cast<unsigned char>(bytes[0]) == kStatusOk ? Reply::kOk : Reply::kOther;
}

// Skips the status byte; kOk only when the decoder reached the stream end and took every byte, so
// trailing bytes count as kOther.
Reply DecodeRecords(const std::string& bytes, std::vector<Rec>& records) {
  RecordStreamDecoder decoder([&](const StRec& fields, const char* info, std::size_t length) {
    records.push_back(FromParts(fields, info, length));
    return true;
  });
  const std::size_t taken = decoder.Feed(bytes.data() + 1, bytes.size() - 1);
  decoder.Finish();
  if (decoder.state() == RecordStreamDecoder::State::kBroken) return Reply::kBroken;
  return decoder.state() == RecordStreamDecoder::State::kEnded && taken == bytes.size() - 1 ? Reply::kOk
                                                                                            : Reply::kOther;
}

// Escapes each byte outside printable ASCII as \x followed by unpadded hex, so a newline appears
// as \xa.
std::string Printable(const std::string& bytes) {
  std::ostringstream out;
  for (unsigned char c : bytes) {
    if (c >= 32 && c < 127) {
      out << c;
    } else {
      out << "\\x" << std::hex << static_cast<int>(c) << std::dec;
    }
  }
  return out.str();
}

std::string Complaint(const ScriptStep& step, const std::string& what, const std::string& answer) {
  return "\"" + std::string(step.text) + "\" on database " + std::to_string(step.database) + ": " + what +
         " (answer " + Printable(answer) + ")";
}

// The holdings after `request` on `database`, when it changes them.
std::optional<Holdings> WriteOutcome(const Holdings& now, std::int32_t database, const Expected& request) {
  // Returns nullopt when nothing changes: an empty name, an insert onto an existing name (the
  // first record stays), a remove of a missing name, or any request that is neither insert nor
  // remove.
  const std::pair<std::int32_t, std::string> key(database, request.rec.name);
  if (request.rec.name[0] == '\0') return std::nullopt;
  Holdings next = now;
  if (request.type == kRtInsert) {
    if (now.count(key) != 0) return std::nullopt;
    next[key] = FromStRec(request.rec);
    return next;
  }
  if (request.type == kRtRemove && next.erase(key) != 0) return next;
  return std::nullopt;
}

}  // namespace

const std::vector<ScriptStep>& SeedSteps() {
  // Built once, on the first call.
  static const std::vector<ScriptStep> steps = {
      {0, "insert name=keep group=1 rating=1.2 info=seeded"},
      {0, "insert name=gone group=2 rating=2.3"},
      {1, "insert name=other group=3 rating=4.5 info=elsewhere"},
  };
  return steps;
}

namespace {

// Enough records in database 1 to fill several pages, so that commits
// split pages and write more than one; then removes that empty some.
std::vector<ScriptStep> WithBulk(std::vector<ScriptStep> steps) {
  // 180-byte info texts make 40 records span several pages.
  const std::string filler(180, 'f');
  // Sent eight at a time: each eight are committed as one batch.
  for (int i = 0; i < 40; ++i) {
    // withNext is false only when i % 8 is 7, so the 40 inserts form five batches of eight.
    steps.push_back({1, "insert name=bulk" + std::to_string(100 + i) + " group=" + std::to_string(i) + " info=" + filler,
                     i % 8 != 7});
  }
  steps.push_back({1, "select group=10-30"});
  // Removes bulk100, bulk103 and so on up to bulk139, 14 records in all.
  for (int i = 0; i < 40; i += 3) steps.push_back({1, "remove name=bulk" + std::to_string(100 + i)});
  steps.push_back({1, "DBinfo"});
  steps.push_back({1, "select"});
  return steps;
}

}  // namespace

// Inserts, duplicates, removes of present and missing names, selects with
// and without criteria and DBinfo, on two database numbers.
const std::vector<ScriptStep>& ScriptSteps() {
  static const std::vector<ScriptStep> steps = {
      {0, "insert name=a group=1 rating=3.4 info=first"},
      {0, "insert name=b group=2 rating=1.2"},
      {0, "insert name=a group=9"},
      {1, "insert name=a group=5 info=in-database-one"},
      {0, "select"},
      {0, "remove name=gone"},
      {0, "remove name=gone"},
      {0, "DBinfo"},
      {1, "DBinfo"},
      {0, "select group=1-2"},
      {0,
       "insert name=c group=3 rating=5.6 info=a-longer-text-that-fills-more-of-a-page-than-the-others-do,"
       "-so-that-a-record-of-some-size-passes-through-every-layer-of-the-store-as-well"},
      {1, "select name=a*"},
      {1, "remove name=other"},
      {0, "remove name=b"},
      {0, "insert name=b group=7 info=again"},
      {0, "select name=b"},
      {1, "insert name=z group=8"},
      {1, "select"},
      {0, "insert name=d group=4"},
      // One batch: a duplicate within it and a missing name are refused
      // alone, the rest stand.
      {0, "insert name=e group=5", true},
      {0, "insert name=e group=6", true},
      {0, "remove name=missing", true},
      {1, "insert name=e group=7", true},
      {0, "remove name=d"},
      {0, "DBinfo"},
      {0, "select rating=1.2-*"},
  };
  // The bulk steps are appended once, after the fixed steps.
  static const std::vector<ScriptStep> all = WithBulk(steps);
  return all;
}

// Replays the seed steps through the model; a step the model refuses leaves the holdings as they
// were.
Holdings SeedHoldings() {
  Holdings holdings;
  for (const ScriptStep& step : SeedSteps()) {
    if (auto next = WriteOutcome(holdings, step.database, Parse(step.text.c_str()))) holdings = std::move(*next);
  }
  return holdings;
}

std::string ScriptedRequests::Answer(const ScriptStep& step, ServingHarness& server) {
  // Sends one request with an empty password and returns the whole answer.
  return server.Serve(EncodeRequestFrame("", step.database, step.text));
}

std::vector<std::string> ScriptedRequests::AnswerTogether(const std::vector<ScriptStep>& steps,
                                                          ServingHarness& server) {
  // The storage thread is held while the requests arrive, so their
  // writes queue up and go to the store as one batch.
  server.Hold();
  // Each step gets a socket of its own; the answers are collected in step order after Release and
  // Settle.
  std::vector<std::shared_ptr<ScriptedSocket>> sockets;
  for (const ScriptStep& step : steps) {
    sockets.push_back(std::make_shared<ScriptedSocket>());
    sockets.back()->incoming = EncodeRequestFrame("", step.database, step.text);
    server.Open(sockets.back());
  }
  server.Release();
  server.Settle();
  std::vector<std::string> answers;
  for (const auto& socket : sockets) answers.push_back(socket->written);
  return answers;
}

// A step with withNext joins the step after it: flags true, true, false, false give groups of
// three and one.
std::vector<std::vector<ScriptStep>> Sendings(const std::vector<ScriptStep>& steps) {
  std::vector<std::vector<ScriptStep>> groups;
  bool joinsLast = false;
  for (const ScriptStep& step : steps) {
    if (!joinsLast) groups.emplace_back();
    groups.back().push_back(step);
    joinsLast = step.withNext;
  }
  return groups;
}

// An empty result means the answer fits the model. failedMeanwhile lets a refusal stand when the
// store failed, and on an accepted write the model moves on to its next state.
std::string ScriptedRequests::Judge(const ScriptStep& step, const std::string& answer, bool failedMeanwhile) {
  const Expected request = Parse(step.text.c_str());
  const Reply status = StatusOf(answer);
  const bool mayFail = failedMeanwhile && status == Reply::kRefused;

  if (request.type == kRtInsert || request.type == kRtRemove) {
    std::optional<Holdings> next = WriteOutcome(holdings(), step.database, request);
    // An accepted write must be exactly one ok byte and must be one the model would carry out.
    if (status == Reply::kOk && answer.size() == 1 && next.has_value()) {
      states_.push_back(std::move(*next));
      return "";
    }
    if (status == Reply::kRefused && (!next.has_value() || mayFail)) return "";
    return Complaint(step, next.has_value() ? "must be carried out" : "must be refused", answer);
  }
  if (request.type == kRtSelect) {
    if (mayFail) return "";
    std::vector<Rec> records;
    const Reply stream = status == Reply::kOk ? DecodeRecords(answer, records) : status;
    // A broken stream is forgiven only when the store failed meanwhile; otherwise the decoded
    // records must equal the model's matches.
    if (stream == Reply::kBroken && failedMeanwhile) return "";
    const std::vector<Rec> expected = Matching(holdings(), step.database, request);
    if (stream == Reply::kOk && records == expected) return "";
    std::ostringstream got;
    for (const Rec& rec : records) got << rec << " ";
    return Complaint(step, "wrong records: " + got.str(), answer);
  }
  if (request.type == kRtDBinfo) {
    if (mayFail) return "";
    // Fed only when the status is ok; otherwise the decoder never reaches kComplete and the step
    // is reported.
    InfoAnswerDecoder decoder(260);
    if (status == Reply::kOk) {
      decoder.Feed(answer.data() + 1, answer.size() - 1);
      decoder.Finish();
    }
    const std::int64_t count = CountIn(holdings(), step.database);
    const std::string expected = DescribeDatabase(step.database, count);
    // After a write that found the disk full, the answer says so too.
    StoreCondition diskFull;
    diskFull.lastWriteFoundNoSpace = true;
    const std::string afterFullDisk = DescribeDatabase(step.database, count, diskFull);
    if (decoder.state() == InfoAnswerDecoder::State::kComplete &&
        (decoder.text() == expected || decoder.text() == afterFullDisk)) {
      return "";
    }
    return Complaint(step, "must say \"" + expected + "\"", answer);
  }
  return Complaint(step, "is not a request the script knows", answer);
}

void ScriptedRequests::LeaveUnanswered(const std::vector<ScriptStep>& steps) {
  // Writes sent together are one transaction: all of them, or none.
  Holdings after = holdings();
  bool changed = false;
  for (const ScriptStep& step : steps) {
    if (auto next = WriteOutcome(after, step.database, Parse(step.text.c_str()))) {
      after = std::move(*next);
      changed = true;
    }
  }
  // Recorded only when some write would change the holdings.
  if (changed) unanswered_ = std::move(after);
}

// Each database in kScriptDatabases is scanned without criteria, 100 records per Next call; a
// cursor that cannot open, or a step ending in anything but kEnd, sets ok to false and returns
// empty holdings.
Holdings ReadHoldings(StoreSession& session, bool& ok) {
  Holdings holdings;
  ok = true;
  for (std::int32_t database : kScriptDatabases) {
    std::unique_ptr<RecordCursor> cursor = session.OpenScan(database, nullptr);
    if (cursor == nullptr) {
      ok = false;
      return {};
    }
    RecordCursor::Step step;
    do {
      step = cursor->Next(100, [&](const StRecView& view) {
        const StRec rec = RecordOf(view);
        holdings[{database, rec.name}] = FromStRec(rec);
        return true;
      });
    } while (step == RecordCursor::Step::kMore);
    if (step != RecordCursor::Step::kEnd) {
      ok = false;
      return {};
    }
  }
  return holdings;
}

// Returns the rows of SQLite's integrity check joined by "; ", or why opening or running it
// failed; vfs picks the VFS the file is opened through.
std::string IntegrityCheck(const std::string& path, const char* vfs) {
  sqlite3* db = nullptr;
  std::string result;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, vfs) != SQLITE_OK) {
    // SQLite leaves the handle null only when it could not allocate one, and the handle is closed
    // below even after a failed open.
    result = "cannot open: " + std::string(db != nullptr ? sqlite3_errmsg(db) : "out of memory");
  } else {
    char* message = nullptr;
    const auto collect = [](void* out, int, char** values, char**) {
      auto* text = static_cast<std::string*>(out);
      if (!text->empty()) *text += "; ";
      *text += values[0] != nullptr ? values[0] : "(null)";
      return 0;
    };
    if (sqlite3_exec(db, "PRAGMA integrity_check", collect, &result, &message) != SQLITE_OK) {
      result = "the check failed: " + std::string(message != nullptr ? message : "");
    }
    sqlite3_free(message);
  }
  sqlite3_close(db);
  return result;
}

// Lists every record as database:record, for failure messages.
std::string Describe(const Holdings& holdings) {
  std::ostringstream out;
  for (const auto& [key, rec] : holdings) out << key.first << ":" << rec << " ";
  return out.str();
}
