// Counting a frequent event for the log without flooding it.
//
// The first event after a quiet interval is reported at once; the ones
// that follow within the interval are summed and reported together when
// it ends, so the log gets at most one line per interval however fast the
// events come. The caller owns the clock and the timer: Add says when a
// report is due, TakeReport hands over the count.
#ifndef RECDB_SERVER_LOG_EVENT_TALLY_H_
#define RECDB_SERVER_LOG_EVENT_TALLY_H_

#include <chrono>
#include <optional>

class EventTally {
 public:
  using Clock = std::chrono::steady_clock;

  explicit EventTally(Clock::duration interval) : interval_(interval) {}

  // Counts one event at `now`. Returns when the count is due for the log
  // (`now` itself when the log is free), or nothing when a report is
  // already due and this event joins it.
  std::optional<Clock::time_point> Add(Clock::time_point now);
  // The events counted since the last report; a new interval starts at
  // `now`.
  long TakeReport(Clock::time_point now);

 private:
  Clock::duration interval_;
  long count_ = 0;
  bool reportDue_ = false;
  std::optional<Clock::time_point> lastReport_;
};

#endif  // RECDB_SERVER_LOG_EVENT_TALLY_H_
