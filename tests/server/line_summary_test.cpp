// Repeated log lines: the first of a kind at once, the rest counted into
// at most one line per kind and second, none of them lost from the counts.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "server/log/line_summary.h"

namespace {

using std::chrono::milliseconds;

// One logged line: when it comes (ms after the origin), the kind its counts are kept under, and
// the text written for it.
struct Event {
  long ms;
  std::string kind;
  std::string text;
};
using Written = std::pair<long, std::string>;  // (at ms, line)

// Plays the events, taking the due reports as the reporting thread would:
// at their due time, before any later event, and whatever is left at the end.
std::vector<Written> Play(const std::vector<Event>& events) {
  // A default time point as origin, so every event and due time converts back to plain
  // milliseconds.
  const LineSummary::Clock::time_point origin{};
  LineSummary summary(milliseconds(1000));
  std::vector<Written> written;
  const auto at = [&](LineSummary::Clock::time_point when) {
    return std::chrono::duration_cast<milliseconds>(when - origin).count();
  };
  // NextDue is asked again after each TakeDue, so every report due by `until` is written, each
  // stamped with its due time rather than an event's.
  const auto reportUntil = [&](LineSummary::Clock::time_point until) {
    for (auto due = summary.NextDue(); due && *due <= until; due = summary.NextDue()) {
      for (const SummaryLine& line : summary.TakeDue(*due)) written.emplace_back(at(*due), line.text);
    }
  };
  for (const Event& event : events) {
    const auto now = origin + milliseconds(event.ms);
    // Reports due at or before this event go first: in the flood case the event at 2000 comes
    // after the report due at 2000, so it counts toward the one at 3000.
    reportUntil(now);
    // Add gives a line only when it is to be written at once; otherwise the line is held and
    // counted for a later report.
    if (auto line = summary.Add(event.kind, LogLevel::kError, event.text, now)) written.emplace_back(event.ms, line->text);
  }
  // A time far past every event lets all held counts come due, so nothing may be left afterwards.
  reportUntil(origin + milliseconds(1000000));
  EXPECT_FALSE(summary.NextDue()) << "a kind was kept after its last report";
  return written;
}

// The text written for two or more held lines; a single held line is written bare, as the cases
// show.
std::string Counted(const std::string& text, int count) {
  return text + " (" + std::to_string(count) + " times since the last such line)";
}

TEST(LineSummary, EachKindGetsItsFirstLineAtOnceAndOneCountedLineASecond) {
  struct Case {
    const char* what;
    std::vector<Event> events;
    std::vector<Written> written;
  } cases[] = {
      {"one line", {{5, "a", "a1"}}, {{5, "a1"}}},
      {"a burst: the latest text with the count of the held lines",
       {{0, "a", "a1"}, {10, "a", "a2"}, {20, "a", "a3"}, {30, "a", "a4"}},
       {{0, "a1"}, {1000, Counted("a4", 3)}}},
      {"one held line is written as it is", {{0, "a", "a1"}, {500, "a", "a2"}}, {{0, "a1"}, {1000, "a2"}}},
      {"a quiet interval lets the next line out at once", {{0, "a", "a1"}, {1500, "a", "a2"}}, {{0, "a1"}, {1500, "a2"}}},
      {"kinds never hide each other",
       {{0, "a", "a1"}, {1, "b", "b1"}, {2, "a", "a2"}, {3, "b", "b2"}, {4, "a", "a3"}},
       {{0, "a1"}, {1, "b1"}, {1000, Counted("a3", 2)}, {1001, "b2"}}},
      {"a flood over three seconds",
       {{0, "a", "x"}, {400, "a", "x"}, {800, "a", "x"}, {1200, "a", "x"}, {1600, "a", "x"}, {2000, "a", "x"},
        {2400, "a", "x"}},
       {{0, "x"}, {1000, Counted("x", 2)}, {2000, Counted("x", 2)}, {3000, Counted("x", 2)}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Play(c.events), c.written) << c.what;
  }
}

TEST(RepeatedLines, WritesTheCountsStillHeldWhenItEnds) {
  std::vector<std::string> written;
  {
    // With an hour's interval nothing comes due during the test, so the count of "a" (a2, a3: 2)
    // reaches the sink only when lines goes out of scope; "b" had only its first line.
    RepeatedLines lines([&](LogLevel, const std::string& text) { written.push_back(text); }, std::chrono::hours(1));
    lines.Log("a", LogLevel::kError, "a1");
    lines.Log("a", LogLevel::kError, "a2");
    lines.Log("b", LogLevel::kWarning, "b1");
    lines.Log("a", LogLevel::kError, "a3");
  }
  EXPECT_EQ(written, (std::vector<std::string>{"a1", "b1", Counted("a3", 2)}));
}

}  // namespace
