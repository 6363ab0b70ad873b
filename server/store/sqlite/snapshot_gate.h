// The read snapshots open on the SQLite store, and the wait that lets its
// write-ahead log be reset.
//
// A snapshot pins every log frame written after it began: while snapshots
// overlap without a break, no checkpoint can bring the log back to its
// start, and it grows as long as writes come. So once the log has passed
// its limit, a new snapshot first waits (for at most the longest wait) for
// the ones already open to end; the first to see them all ended resets the
// log while the others keep waiting, and then all go ahead. A writer may
// reset the log too, whenever no snapshot is open.
//
// Past three times the limit (the snapshots open outlived every wait) the
// writer ends every open snapshot, and their answers end as failed, so
// that the log can be reset; a snapshot that waited in vain is refused
// there rather than opened. The gate holds no engine: its caller
// measures the log and resets it, and each reader ends its own snapshot.
#ifndef RECDB_SERVER_STORE_SQLITE_SNAPSHOT_GATE_H_
#define RECDB_SERVER_STORE_SQLITE_SNAPSHOT_GATE_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>

// A reader whose snapshot the gate can end before the reader does.
class SnapshotReader {
 public:
  // Ends the read at once, from any thread; the reader's next step fails.
  // Called with the gate's lock held.
  virtual void EndSnapshot() = 0;

 protected:
  ~SnapshotReader() = default;

 private:
  friend class SnapshotGate;
  std::list<SnapshotReader*>::iterator at_;
  bool held_ = false;
};

class SnapshotGate {
 public:
  // Past this many times the limit, snapshots are ended and refused.
  static constexpr int kHardFactor = 3;

  struct Entry {
    bool admitted = true;      // false: refused, the log is far past its limit
    bool mustResetLog = false;  // the caller resets the log, then calls EndReset
    std::chrono::milliseconds waited{0};  // spent waiting for older snapshots
    bool waitedInVain = false;  // the older snapshots outlasted the wait
  };

  SnapshotGate(std::int64_t logLimitBytes, std::chrono::milliseconds longestWait)
      : logLimit_(logLimitBytes), longestWait_(longestWait) {}

  // Before a snapshot begins; `logBytes` measures the log now. An admitted
  // entry counts as open until Leave, including one that must reset the
  // log first.
  Entry Enter(const std::function<std::int64_t()>& logBytes);
  // The admitted entry's snapshot is now `reader`'s, which the gate may end.
  void Hold(SnapshotReader& reader);
  // The entry ends: `reader` is the one it was held by, or null.
  void Leave(SnapshotReader* reader);
  // Ends every held snapshot; how many were ended.
  int EndAll();

  // For a writer: true when no snapshot is open and no reset runs; the
  // caller then resets the log and calls EndReset.
  bool TryStartReset();
  void EndReset();

  std::int64_t logLimit() const { return logLimit_; }

 private:
  const std::int64_t logLimit_;
  const std::chrono::milliseconds longestWait_;
  std::mutex lock_;
  std::condition_variable changed_;
  int open_ = 0;
  bool resetting_ = false;
  std::list<SnapshotReader*> held_;
};

#endif  // RECDB_SERVER_STORE_SQLITE_SNAPSHOT_GATE_H_
