// The count of a frequent event reaches the log at most once per interval,
// the first one at once, and no event is left out of the counts.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include "server/log/event_tally.h"

namespace {

using std::chrono::milliseconds;
using Report = std::pair<long, long>;  // (at ms, count)

// Plays events at the given milliseconds, firing each due report as a
// timer would: before the first event that comes after it, or at the end.
std::vector<Report> Play(const std::vector<long>& events) {
  const EventTally::Clock::time_point origin{};
  EventTally tally(milliseconds(1000));
  std::vector<Report> reports;
  std::optional<EventTally::Clock::time_point> due;
  const auto fire = [&](EventTally::Clock::time_point at) {
    reports.emplace_back(std::chrono::duration_cast<milliseconds>(at - origin).count(), tally.TakeReport(at));
    due.reset();
  };
  for (const long ms : events) {
    const auto now = origin + milliseconds(ms);
    if (due && *due <= now) fire(*due);
    if (const auto next = tally.Add(now)) {
      if (*next <= now) {
        fire(now);
      } else {
        due = next;
      }
    }
  }
  if (due) fire(*due);
  return reports;
}

TEST(EventTally, ReportsTheFirstAtOnceAndTheRestAtMostOnceASecond) {
  struct Case {
    std::vector<long> events;
    std::vector<Report> reports;
  } cases[] = {
      {{5}, {{5, 1}}},
      {{0, 10, 20, 30, 40}, {{0, 1}, {1000, 4}}},
      {{0, 1500}, {{0, 1}, {1500, 1}}},
      {{0, 500, 2500}, {{0, 1}, {1000, 1}, {2500, 1}}},
      {{0, 999, 1000, 1001}, {{0, 1}, {1000, 1}, {2000, 2}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Play(c.events), c.reports) << "first event at " << c.events.front() << ", " << c.events.size()
                                         << " events";
  }
}

TEST(EventTally, AFloodGivesOneLineASecondAndCountsEveryEvent) {
  std::vector<long> events;
  for (long ms = 0; ms < 10000; ms += 3) events.push_back(ms);
  const std::vector<Report> reports = Play(events);
  long counted = 0;
  for (std::size_t i = 0; i < reports.size(); ++i) {
    counted += reports[i].second;
    if (i > 0) {
      EXPECT_GE(reports[i].first - reports[i - 1].first, 1000);
    }
  }
  EXPECT_EQ(counted, static_cast<long>(events.size()));
  EXPECT_LE(reports.size(), 11u);
}

}  // namespace
