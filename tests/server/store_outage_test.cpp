// The outage log of a store shared by many sessions: one line when the
// store is lost, one when it is back with the time and the count of
// requests that waited, and one for the first refusal of an outage,
// however many sessions report the same events.
#include "server/store/postgres/store_outage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using std::chrono::milliseconds;

// One report to the outage log, timed in milliseconds from a common start.
struct Event {
  enum Kind { kWaiting, kRefused, kBack } kind;
  int atMs;
};

TEST(StoreOutage, LogsEachOutageOnceWithItsLengthAndCounts) {
  struct Case {
    const char* name;
    std::vector<Event> events;
    std::vector<std::string> lines;
  };
  // In the second case, three Waiting reports give a single lost line and "3 requests waited"; the
  // Back at 8400 finds no outage open and logs nothing. In the third, both Refused reports are
  // counted, but only the first one logs a line.
  const Case cases[] = {
      {"back without a loss says nothing", {{Event::kBack, 0}}, {}},
      {"three sessions wait, one brings it back",
       {{Event::kWaiting, 0}, {Event::kWaiting, 100}, {Event::kWaiting, 200}, {Event::kBack, 8300}, {Event::kBack, 8400}},
       {"E PostgreSQL store lost (gone); requests wait up to 15 s for it",
        "W PostgreSQL store back after 8.3 s: at B; 3 requests waited, 0 refused"}},
      {"refusals are logged once and counted",
       {{Event::kWaiting, 0}, {Event::kRefused, 15000}, {Event::kWaiting, 15000}, {Event::kRefused, 15100},
        {Event::kBack, 20000}},
       {"E PostgreSQL store lost (gone); requests wait up to 15 s for it",
        "E PostgreSQL store still lost after 15.0 s: refusing the requests whose wait ran out",
        "W PostgreSQL store back after 20.0 s: at B; 2 requests waited, 2 refused"}},
      {"a second outage starts its counts afresh",
       {{Event::kWaiting, 0}, {Event::kBack, 1000}, {Event::kWaiting, 5000}, {Event::kBack, 5500}},
       {"E PostgreSQL store lost (gone); requests wait up to 15 s for it",
        "W PostgreSQL store back after 1.0 s: at B; 1 requests waited, 0 refused",
        "E PostgreSQL store lost (gone); requests wait up to 15 s for it",
        "W PostgreSQL store back after 0.5 s: at B; 1 requests waited, 0 refused"}},
      {"a refusal after the store is back is not an outage's", {{Event::kRefused, 0}}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines;
    // The 15 is the wait in seconds that the lost line quotes. Each line is recorded with E for an
    // error and W for any other level, so comparing the lines checks level and text together.
    StoreOutage outage(
        [&lines](LogLevel level, const std::string& text) {
          lines.push_back((level == LogLevel::kError ? "E " : "W ") + text);
        },
        15);
    // A default time_point is the clock's epoch, and only differences from it count: Back at 8300
    // ms after a loss at 0 reads "8.3 s".
    const StoreOutage::Clock::time_point start;
    for (const Event& event : c.events) {
      const auto now = start + milliseconds(event.atMs);
      switch (event.kind) {
        case Event::kWaiting:
          outage.Waiting("gone", now);
          break;
        case Event::kRefused:
          outage.Refused(now);
          break;
        case Event::kBack:
          outage.Back("at B", now);
          break;
      }
    }
    EXPECT_EQ(lines, c.lines) << c.name;
  }
}

}  // namespace
