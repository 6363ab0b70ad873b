// Lines that can come thousands of times a second (a storage failure per
// refused write on a full disk, say), kept to one per kind and interval.
//
// LineSummary decides, for a caller-owned clock: the first line of a kind
// after a quiet interval is written at once; the lines of that kind that
// follow within the interval are counted, and when it ends one line
// reports them, the latest text with its count. A kind is the caller's key
// (the request kind and the cause, say), so different failures never hide
// each other. Kinds that stay quiet for an interval are forgotten.
//
// RepeatedLines is the summary with its own clock and a thread that writes
// each report when it falls due, so a burst that stops is still counted in
// the log within the interval. Safe from any thread; the reports still due
// are written when it ends.
#ifndef RECDB_SERVER_LOG_LINE_SUMMARY_H_
#define RECDB_SERVER_LOG_LINE_SUMMARY_H_

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "server/log/event_tally.h"
#include "server/log/server_log.h"

struct SummaryLine {
  LogLevel level;
  std::string text;

  bool operator==(const SummaryLine& other) const { return level == other.level && text == other.text; }
};

class LineSummary {
 public:
  using Clock = EventTally::Clock;

  explicit LineSummary(Clock::duration interval) : interval_(interval) {}

  // One line of `kind` at `now`: the line to write at once, or nothing
  // when it waits for its kind's report.
  std::optional<SummaryLine> Add(const std::string& kind, LogLevel level, const std::string& text,
                                 Clock::time_point now);
  // The reports due by `now`, in the order of their kinds.
  std::vector<SummaryLine> TakeDue(Clock::time_point now);
  // When the next report falls due; nothing when none waits.
  std::optional<Clock::time_point> NextDue() const;

 private:
  struct Kind {
    explicit Kind(Clock::duration interval) : tally(interval) {}
    EventTally tally;
    LogLevel level = LogLevel::kError;
    std::string latest;
    std::optional<Clock::time_point> due;
    Clock::time_point lastReport{};
  };

  Clock::duration interval_;
  std::map<std::string, Kind> kinds_;
};

class RepeatedLines {
 public:
  using Writer = std::function<void(LogLevel, const std::string&)>;

  explicit RepeatedLines(Writer write = LogLine, LineSummary::Clock::duration interval = std::chrono::seconds(1));
  ~RepeatedLines();
  RepeatedLines(const RepeatedLines&) = delete;
  RepeatedLines& operator=(const RepeatedLines&) = delete;

  void Log(const std::string& kind, LogLevel level, const std::string& text);

 private:
  void WriteReports();

  Writer write_;
  std::mutex lock_;
  std::condition_variable changed_;
  LineSummary summary_;
  bool stopping_ = false;
  std::thread reporter_;
};

#endif  // RECDB_SERVER_LOG_LINE_SUMMARY_H_
