// Wrong passwords answered for the whole server at a bounded rate: never
// sooner than the delay, no faster than the budget over time, and dropped
// when their turn would come too late.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "server/budgets/refusal_budget.h"

namespace {

using std::chrono::milliseconds;
constexpr long kDropped = -1;

// Refusals at the given ms; when each is answered (ms), or kDropped.
std::vector<long> Play(const std::vector<long>& arrivals) {
  const RefusalBudget::Clock::time_point origin{};
  RefusalBudget budget(20, milliseconds(250), milliseconds(2000));
  std::vector<long> answers;
  for (const long ms : arrivals) {
    const auto at = budget.Schedule(origin + milliseconds(ms));
    answers.push_back(at ? std::chrono::duration_cast<milliseconds>(*at - origin).count() : kDropped);
  }
  return answers;
}

TEST(RefusalBudget, AnswersAfterTheDelayAtMostTwentyASecondAndDropsWhatWouldWaitTooLong) {
  struct Case {
    const char* what;
    std::vector<long> arrivals;
    std::vector<long> answers;
  } cases[] = {
      {"one guess waits the delay", {0}, {250}},
      {"guesses apart by more than the spacing each wait the delay", {0, 100, 1000}, {250, 350, 1250}},
      {"a burst: the delay covers the first five, then one per 50 ms",
       {0, 0, 0, 0, 0, 0, 0},
       {250, 250, 250, 250, 250, 250, 300}},
      {"a quiet spell gives the budget back", {0, 0, 0, 5000}, {250, 250, 250, 5250}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Play(c.arrivals), c.answers) << c.what;
  }
}

TEST(RefusalBudget, AFloodIsAnsweredAtTheBudgetAndTheRestDropped) {
  // 1,000 guesses at once: 2 s of waiting holds the budget's 40 or so.
  const std::vector<long> answers = Play(std::vector<long>(1000, 0));
  long answered = 0;
  long last = 0;
  for (const long at : answers) {
    if (at == kDropped) continue;
    ++answered;
    EXPECT_GE(at, last);
    last = at;
  }
  EXPECT_EQ(answered, 41);
  EXPECT_EQ(last, 2000);
  // Over the whole wait no more than the budget's rate went out.
  EXPECT_LE(answered, 20 * last / 1000 + 6);
}

}  // namespace
