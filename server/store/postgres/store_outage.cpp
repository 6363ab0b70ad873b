/*
 * Turns many sessions' reports of a lost store into one line per outage. Waiting opens the outage
 * and stamps its start, Refused logs only the first refused request, and Back closes the outage
 * with the time it took and the counts. All three take lock_, so their order across sessions is
 * the order in which they get it. The counters go back to zero only in Back.
 */
#include "server/store/postgres/store_outage.h"

#include <cstdio>

namespace {

std::string Seconds(StoreOutage::Clock::duration span) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", std::chrono::duration<double>(span).count());
  return text;
}

}  // namespace

void StoreOutage::Waiting(const std::string& reason, Clock::time_point now) {
  std::lock_guard<std::mutex> hold(lock_);
  // Counted even while the outage is already open, so Back's total covers every request that
  // waited, the first one included.
  ++waited_;
  if (lost_) return;
  lost_ = true;
  since_ = now;
  sink_(LogLevel::kError, "PostgreSQL store lost (" + reason + "); requests wait up to " +
                              std::to_string(waitSeconds_) + " s for it");
}

void StoreOutage::Refused(Clock::time_point now) {
  std::lock_guard<std::mutex> hold(lock_);
  // Back already: the refusal had a cause of its own, logged by the caller.
  if (!lost_ || refused_++ > 0) return;
  // refused_ is counted by the post-increment in the test above, so only the call that found it at
  // 0 gets here; later refusals only add to the count.
  sink_(LogLevel::kError, "PostgreSQL store still lost after " + Seconds(now - since_) +
                              ": refusing the requests whose wait ran out");
}

bool StoreOutage::Back(const std::string& where, Clock::time_point now) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!lost_) return false;
  sink_(LogLevel::kWarning, "PostgreSQL store back after " + Seconds(now - since_) + ": " + where + "; " +
                                std::to_string(waited_) + " requests waited, " + std::to_string(refused_) +
                                " refused");
  // Cleared here so that the next Waiting opens a new outage with zero counts.
  lost_ = false;
  waited_ = 0;
  refused_ = 0;
  return true;
}
