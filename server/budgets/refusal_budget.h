// How fast the whole server answers wrong passwords.
//
// Slowing each connection alone lets a guesser multiply its rate by
// opening more connections; this budget slows them all together: refusals
// go out at most `perSecond` a second (after a small burst), each never
// sooner than the per-connection delay. A refusal whose turn would come
// later than the longest wait is not queued: its connection is dropped
// unanswered, so the refusals waiting at any moment are bounded too. A
// correct password never meets the budget. The caller owns the clock.
#ifndef RECDB_SERVER_BUDGETS_REFUSAL_BUDGET_H_
#define RECDB_SERVER_BUDGETS_REFUSAL_BUDGET_H_

#include <chrono>
#include <optional>

class RefusalBudget {
 public:
  using Clock = std::chrono::steady_clock;

  RefusalBudget(int perSecond, Clock::duration delay, Clock::duration longestWait);

  // When a wrong password seen at `now` is answered; nothing when the
  // connection is to be dropped instead.
  std::optional<Clock::time_point> Schedule(Clock::time_point now);

 private:
  Clock::duration spacing_;      // between two refusals
  Clock::duration delay_;        // the least a refusal waits
  Clock::duration longestWait_;  // the most it waits
  std::optional<Clock::time_point> nextFree_;  // the earliest the next refusal may go out
};

#endif  // RECDB_SERVER_BUDGETS_REFUSAL_BUDGET_H_
