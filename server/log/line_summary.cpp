/*
 * Keeps an EventTally per kind of log line, so a line that repeats within the interval goes out at
 * most once per interval, later with a count. LineSummary decides what goes out and when.
 * RepeatedLines guards it with a mutex and writes immediate lines on the caller's thread. Its
 * reporter thread sleeps until the next due time and writes the summed lines.
 */
#include "server/log/line_summary.h"

#include <utility>

namespace {

std::string CountedLine(const std::string& text, long count) {
  if (count == 1) return text;
  return text + " (" + std::to_string(count) + " times since the last such line)";
}

}  // namespace

std::optional<SummaryLine> LineSummary::Add(const std::string& kind, LogLevel level, const std::string& text,
                                            Clock::time_point now) {
  // A new kind gets a tally with the summary's interval. Level and text replace earlier ones, so a
  // summed line shows the last text seen.
  Kind& entry = kinds_.try_emplace(kind, interval_).first->second;
  entry.level = level;
  entry.latest = text;
  const std::optional<Clock::time_point> due = entry.tally.Add(now);
  if (!due) return std::nullopt;
  // A future due time is kept for TakeDue to report.
  if (*due > now) {
    entry.due = due;
    return std::nullopt;
  }
  // The count here is always 1, this very line, so it is dropped; a new interval starts now.
  entry.tally.TakeReport(now);
  entry.lastReport = now;
  return SummaryLine{level, text};
}

std::vector<SummaryLine> LineSummary::TakeDue(Clock::time_point now) {
  std::vector<SummaryLine> lines;
  for (auto it = kinds_.begin(); it != kinds_.end();) {
    Kind& entry = it->second;
    if (entry.due && *entry.due <= now) {
      const long count = entry.tally.TakeReport(now);
      if (count > 0) lines.push_back({entry.level, CountedLine(entry.latest, count)});
      entry.due.reset();
      entry.lastReport = now;
    }
    // Quiet for a whole interval: its next line goes out at once anyway.
    if (!entry.due && now - entry.lastReport >= interval_) {
      it = kinds_.erase(it);
    } else {
      ++it;
    }
  }
  return lines;
}

std::optional<LineSummary::Clock::time_point> LineSummary::NextDue() const {
  std::optional<Clock::time_point> next;
  for (const auto& kind : kinds_) {
    const Kind& entry = kind.second;
    // A kind with nothing due still sets a wake at the end of its quiet interval, so that TakeDue
    // can erase it.
    const std::optional<Clock::time_point> at = entry.due ? entry.due : entry.lastReport + interval_;
    if (!next || *at < *next) next = at;
  }
  return next;
}

RepeatedLines::RepeatedLines(Writer write, LineSummary::Clock::duration interval)
    : write_(std::move(write)), summary_(interval), reporter_([this] { WriteReports(); }) {}

RepeatedLines::~RepeatedLines() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  // Before the join returns, the reporter writes every count still held.
  reporter_.join();
}

void RepeatedLines::Log(const std::string& kind, LogLevel level, const std::string& text) {
  std::optional<SummaryLine> now;
  {
    std::lock_guard<std::mutex> hold(lock_);
    now = summary_.Add(kind, level, text, LineSummary::Clock::now());
  }
  if (now) {
    // Written outside the lock, so a slow writer blocks no other logger.
    write_(now->level, now->text);
  } else {
    // Wakes the reporter so it recomputes its wait with the new due time.
    changed_.notify_all();
  }
}

void RepeatedLines::WriteReports() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    // Stopping reports every count still held, due or not.
    const auto now = stopping_ ? LineSummary::Clock::time_point::max() : LineSummary::Clock::now();
    std::vector<SummaryLine> lines = summary_.TakeDue(now);
    if (!lines.empty()) {
      // Unlocked while writing so Log is not blocked; the loop then checks again from the top.
      hold.unlock();
      for (const SummaryLine& line : lines) write_(line.level, line.text);
      hold.lock();
      continue;
    }
    if (stopping_) return;
    const std::optional<LineSummary::Clock::time_point> next = summary_.NextDue();
    if (next) {
      // Wakes at the earliest due time, or sooner on a new Log or on stop; the loop checks
      // everything again either way.
      changed_.wait_until(hold, *next);
    } else {
      changed_.wait(hold);
    }
  }
}
