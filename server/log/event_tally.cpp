/*
 * Counts events and allows at most one report per interval, timed from the last TakeReport.
 */
#include "server/log/event_tally.h"

std::optional<EventTally::Clock::time_point> EventTally::Add(Clock::time_point now) {
  ++count_;
  if (reportDue_) return std::nullopt;
  reportDue_ = true;
  // With a 1 s interval and the last report at 10 s, an event at 10.3 s is due at 11 s; one at 12
  // s is due at once.
  if (!lastReport_ || now - *lastReport_ >= interval_) return now;
  return *lastReport_ + interval_;
}

long EventTally::TakeReport(Clock::time_point now) {
  const long count = count_;
  count_ = 0;
  reportDue_ = false;
  lastReport_ = now;
  return count;
}
