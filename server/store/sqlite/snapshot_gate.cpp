/*
 * Keeps the number of open snapshots and the reset flag under one lock, and wakes waiters through
 * changed_ when either one falls. Enter loops until it may go ahead or its deadline passes, and
 * Leave, EndAll and EndReset are the calls that wake it. Hold links a reader into held_ so that
 * EndAll can end it, and Leave skips a reader that was already ended there.
 */
#include "server/store/sqlite/snapshot_gate.h"

SnapshotGate::Entry SnapshotGate::Enter(const std::function<std::int64_t()>& logBytes) {
  using Clock = std::chrono::steady_clock;
  Entry entry;
  std::unique_lock<std::mutex> hold(lock_);
  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline = start + longestWait_;
  std::int64_t bytes = 0;
  for (;;) {
    bytes = logBytes();
    const bool logTooLong = bytes > logLimit_;
    // A running reset blocks every entry. A log past its limit lets in only the entry that finds
    // no snapshot open, and that entry becomes the one that resets the log.
    if (!resetting_ && (!logTooLong || open_ == 0)) {
      entry.mustResetLog = logTooLong;
      resetting_ = logTooLong;
      break;
    }
    // The log is measured again after each wake-up, because a reset may have shrunk it.
    if (changed_.wait_until(hold, deadline) == std::cv_status::timeout) {
      entry.waitedInVain = true;
      break;
    }
  }
  entry.waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  // An entry is refused only when it waited in vain and the log is still past three times the
  // limit. It is then never counted in open_.
  if (entry.waitedInVain && bytes > kHardFactor * logLimit_) {
    entry.admitted = false;
    return entry;
  }
  ++open_;
  return entry;
}

void SnapshotGate::Hold(SnapshotReader& reader) {
  std::lock_guard<std::mutex> hold(lock_);
  reader.at_ = held_.insert(held_.end(), &reader);
  reader.held_ = true;
}

void SnapshotGate::Leave(SnapshotReader* reader) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (reader != nullptr) {
      if (!reader->held_) return;  // ended by the gate, and counted then
      held_.erase(reader->at_);
      reader->held_ = false;
    }
    --open_;
  }
  changed_.notify_all();
}

int SnapshotGate::EndAll() {
  int ended = 0;
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (SnapshotReader* reader : held_) {
      reader->held_ = false;
      reader->EndSnapshot();
      // open_ drops here for the reader that was ended, which is why Leave returns early for that
      // reader.
      --open_;
      ++ended;
    }
    held_.clear();
  }
  if (ended > 0) changed_.notify_all();
  return ended;
}

bool SnapshotGate::TryStartReset() {
  std::lock_guard<std::mutex> hold(lock_);
  if (open_ > 0 || resetting_) return false;
  resetting_ = true;
  return true;
}

void SnapshotGate::EndReset() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    resetting_ = false;
  }
  changed_.notify_all();
}
