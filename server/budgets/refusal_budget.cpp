/*
 * Hands out answer times for wrong-password refusals, one per spacing across all callers, never
 * before the delay, and none past the longest wait.
 */
#include "server/budgets/refusal_budget.h"

#include <algorithm>

RefusalBudget::RefusalBudget(int perSecond, Clock::duration delay, Clock::duration longestWait)
    : spacing_(Clock::duration(std::chrono::seconds(1)) / std::max(1, perSecond)),
      delay_(delay),
      longestWait_(longestWait) {}

std::optional<RefusalBudget::Clock::time_point> RefusalBudget::Schedule(Clock::time_point now) {
  // Refusals spread over the delay pass together: that is the burst.
  const Clock::time_point slot = nextFree_ ? std::max(*nextFree_, now) : now;
  const Clock::time_point answer = std::max(slot, now + delay_);
  // A drop leaves nextFree_ unchanged, so it uses no slot. With spacing 100ms and delay 500ms,
  // five refusals at once get slots now through now+400, and all five are answered at now+500.
  if (answer - now > longestWait_) return std::nullopt;
  nextFree_ = slot + spacing_;
  return answer;
}
