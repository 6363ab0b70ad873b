// A fixed script of requests carried out by the server's own connection
// and store pool, and the bookkeeping that says what each answer may be and what
// the store must hold afterwards.
//
// Holdings are what the store should hold, by (database number, name).
// The script starts from the seed. Every acknowledged write moves the
// holdings on one step; a refused request leaves them as they were. An
// answer that differs from what the holdings call for is a fault of the
// server, except that the one request during which storage failed may be
// refused (or, for a select, end on a broken stream).
#ifndef RECDB_TESTS_SERVER_SCRIPTED_REQUESTS_H_
#define RECDB_TESTS_SERVER_SCRIPTED_REQUESTS_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server/store/store_session.h"
#include "tests/support/plain_record.h"
#include "tests/support/serving_harness.h"

struct ScriptStep {
  std::int32_t database;
  std::string text;
  // Sent at the same moment as the next step: writes sent together go to
  // the store as one batch.
  bool withNext = false;
};

using Holdings = std::map<std::pair<std::int32_t, std::string>, Rec>;

// The database numbers the script uses.
constexpr std::int32_t kScriptDatabases[] = {0, 1};

// The requests that fill a fresh file before the script, and what they leave.
const std::vector<ScriptStep>& SeedSteps();
const std::vector<ScriptStep>& ScriptSteps();
// The steps in the groups they are sent in: one request, or writes sent together.
std::vector<std::vector<ScriptStep>> Sendings(const std::vector<ScriptStep>& steps);
Holdings SeedHoldings();

class ScriptedRequests {
 public:
  explicit ScriptedRequests(Holdings start) : states_{std::move(start)} {}

  // The bytes the server answers `step` with, through its own connection
  // and store pool.
  static std::string Answer(const ScriptStep& step, ServingHarness& server);
  // The answers to `steps` sent together, in their order.
  static std::vector<std::string> AnswerTogether(const std::vector<ScriptStep>& steps, ServingHarness& server);
  // Takes in the answer to `step`; `failedMeanwhile` tells whether storage
  // failed while it ran. Returns the complaint, empty when the answer was
  // one the holdings allow.
  std::string Judge(const ScriptStep& step, const std::string& answer, bool failedMeanwhile);

  // Marks `steps` (sent together) as sent but never answered (the power
  // went meanwhile).
  void LeaveUnanswered(const std::vector<ScriptStep>& steps);

  const Holdings& holdings() const { return states_.back(); }
  // The holdings after 0, 1, 2... acknowledged writes.
  const std::vector<Holdings>& states() const { return states_; }
  // The holdings had the unanswered write been carried out.
  const std::optional<Holdings>& unanswered() const { return unanswered_; }

 private:
  std::vector<Holdings> states_;
  std::optional<Holdings> unanswered_;
};

// What a scan of the script's databases finds, in the holdings' form;
// nothing with `ok` false when a scan failed.
Holdings ReadHoldings(StoreSession& session, bool& ok);

// "ok", or what the check found; `vfs` as for sqlite3_open_v2.
std::string IntegrityCheck(const std::string& path, const char* vfs = nullptr);

std::string Describe(const Holdings& holdings);

#endif  // RECDB_TESTS_SERVER_SCRIPTED_REQUESTS_H_
