// The gate in front of new read snapshots: what a new snapshot meets for
// each state of the log and of the snapshots already open.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "server/store/sqlite/snapshot_gate.h"

namespace {

using std::chrono::milliseconds;

constexpr std::int64_t kLimit = 1000;

struct Reader : SnapshotReader {
  void EndSnapshot() override { ++ended; }
  int ended = 0;
};

TEST(SnapshotGate, ANewSnapshotAgainstEachLogSizeWithAnOlderOneOpen) {
  struct Case {
    std::int64_t log;
    bool admitted;
    bool waitedInVain;
  } cases[] = {
      {kLimit, true, false},                                       // within the limit: at once
      {kLimit + 1, true, true},                                    // past it: waits, then goes ahead
      {SnapshotGate::kHardFactor * kLimit, true, true},
      {SnapshotGate::kHardFactor * kLimit + 1, false, true},       // far past it: refused after the wait
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    SnapshotGate gate(kLimit, milliseconds(30));
    const auto small = [] { return std::int64_t{0}; };
    ASSERT_TRUE(gate.Enter(small).admitted);  // the older snapshot, never ending here
    const SnapshotGate::Entry entry = gate.Enter([&] { return c.log; });
    EXPECT_EQ(entry.admitted, c.admitted);
    EXPECT_EQ(entry.waitedInVain, c.waitedInVain);
    EXPECT_FALSE(entry.mustResetLog);
    if (c.waitedInVain) {
      EXPECT_GE(entry.waited.count(), 30);
    }
    EXPECT_FALSE(gate.TryStartReset()) << "a snapshot is open";
  }
}

TEST(SnapshotGate, TheFirstToFindTheOlderSnapshotsEndedResetsTheLogAlone) {
  SnapshotGate gate(kLimit, milliseconds(10000));
  std::atomic<std::int64_t> log{0};
  const auto measure = [&] { return log.load(); };
  ASSERT_TRUE(gate.Enter(measure).admitted);
  log = 5 * kLimit;
  SnapshotGate::Entry waiter;
  std::thread waiting([&] { waiter = gate.Enter(measure); });
  std::this_thread::sleep_for(milliseconds(50));
  gate.Leave(nullptr);  // the older snapshot ends
  waiting.join();
  EXPECT_TRUE(waiter.admitted);
  EXPECT_TRUE(waiter.mustResetLog);
  EXPECT_FALSE(waiter.waitedInVain);
  // While it resets, neither a writer nor another snapshot starts.
  EXPECT_FALSE(gate.TryStartReset());
  SnapshotGate::Entry during;
  std::atomic<bool> entered{false};
  std::thread next([&] {
    during = gate.Enter(measure);
    entered = true;
  });
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_FALSE(entered) << "a snapshot began during the reset";
  log = 0;
  gate.EndReset();
  next.join();
  EXPECT_TRUE(during.admitted);
  EXPECT_FALSE(during.mustResetLog);
}

TEST(SnapshotGate, EndingTheHeldSnapshotsCountsEachOnce) {
  SnapshotGate gate(kLimit, milliseconds(10));
  const auto small = [] { return std::int64_t{0}; };
  Reader first;
  Reader second;
  ASSERT_TRUE(gate.Enter(small).admitted);
  gate.Hold(first);
  ASSERT_TRUE(gate.Enter(small).admitted);
  gate.Hold(second);
  ASSERT_TRUE(gate.Enter(small).admitted);  // not yet held by a reader: cannot be ended
  EXPECT_EQ(gate.EndAll(), 2);
  EXPECT_EQ(first.ended + second.ended, 2);
  EXPECT_FALSE(gate.TryStartReset());
  gate.Leave(nullptr);
  EXPECT_TRUE(gate.TryStartReset());
  gate.EndReset();
  // The ended readers leave later; they were counted out already.
  gate.Leave(&first);
  gate.Leave(&second);
  EXPECT_EQ(gate.EndAll(), 0);
  EXPECT_TRUE(gate.Enter([] { return 2 * kLimit; }).mustResetLog) << "no snapshot should be left open";
}

}  // namespace
