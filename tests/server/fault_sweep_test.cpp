// The store's promise under storage faults, shown at every step: the script
// runs once to count the calls of a kind, then again with a fault at the
// 1st, the 2nd, ... of them. After each run the file is reopened without
// faults: every acknowledged write is there, every refused one left
// nothing, the file is intact, and every request after the fault got the
// answer it would have got without one.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "failing_sqlite_allocator.h"
#include "fault_vfs.h"
#include "scripted_requests.h"
#include "sqlite_store.h"
#include "temp_database.h"

namespace {

// Stops a sweep from flooding the output once it has shown a few faults.
constexpr int kComplaintsShown = 5;

// A seeded file made once, and a fresh copy of it for every run.
class SweepFiles {
 public:
  SweepFiles() {
    std::string error;
    SqliteStore store;
    if (!store.Open(seed_.path(), SyncLevel::kFull, error)) return;
    std::unique_ptr<StoreSession> session = store.OpenSession(error);
    if (session == nullptr) return;
    for (const ScriptStep& step : SeedSteps()) ScriptedRequests::Answer(step, *session);
  }

  // The path of a fresh copy of the seeded file, with no log beside it.
  const std::string& Fresh() {
    for (const char* suffix : {"-wal", "-shm", "-journal"}) unlink((work_.path() + suffix).c_str());
    std::ifstream in(seed_.path(), std::ios::binary);
    std::ofstream(work_.path(), std::ios::binary | std::ios::trunc) << in.rdbuf();
    return work_.path();
  }

 private:
  TempDatabase seed_;
  TempDatabase work_;
};

// What one run showed: complaints, and the requests as they were answered.
struct RunRecord {
  std::vector<std::string> complaints;
  ScriptedRequests requests{SeedHoldings()};
};

// Runs the script through a store on `path` opened with `vfs` (empty: the
// default). `failed` tells whether the fault has fired so far, `cut`
// whether the power is gone (the answer then never reaches the client).
void RunScript(const std::string& path, const std::string& vfs, SyncLevel sync, const std::function<bool()>& failed,
               const std::function<bool()>& cut, RunRecord& run) {
  SqliteStore store;
  store.UseFileLayerForTests(vfs);
  std::string error;
  // A store that cannot be opened stops the server before it serves.
  if (!store.Open(path, sync, error)) return;
  std::unique_ptr<StoreSession> session = store.OpenSession(error);
  if (session == nullptr) return;
  for (const ScriptStep& step : ScriptSteps()) {
    const bool failedBefore = failed();
    const std::string answer = ScriptedRequests::Answer(step, *session);
    if (cut()) {
      run.requests.LeaveUnanswered(step);
      return;
    }
    std::string complaint = run.requests.Judge(step, answer, !failedBefore && failed());
    if (!complaint.empty()) run.complaints.push_back(std::move(complaint));
  }
}

// Reopens `path` without faults and compares what it holds with `allowed`
// (any one of them will do).
void CheckReopened(const std::string& path, const std::vector<const Holdings*>& allowed, RunRecord& run) {
  const std::string integrity = IntegrityCheck(path);
  if (integrity != "ok") run.complaints.push_back("integrity check: " + integrity);
  SqliteStore store;
  std::string error;
  if (!store.Open(path, SyncLevel::kFull, error)) {
    run.complaints.push_back("the store does not open again: " + error);
    return;
  }
  std::unique_ptr<StoreSession> session = store.OpenSession(error);
  if (session == nullptr) {
    run.complaints.push_back("no session after reopening: " + error);
    return;
  }
  bool ok = false;
  const Holdings held = ReadHoldings(*session, ok);
  if (!ok) {
    run.complaints.push_back("the records cannot be read after reopening");
    return;
  }
  for (const Holdings* candidate : allowed) {
    if (held == *candidate) return;
  }
  run.complaints.push_back("holds " + Describe(held) + "; expected " + Describe(*allowed.back()));
}

// Runs `runAt(n)` for n = 1..count and reports the first few failing runs.
void Sweep(long count, const char* what, const std::function<RunRecord(long)>& runAt) {
  ASSERT_GT(count, 0) << "the script made no " << what;
  int shown = 0;
  for (long n = 1; n <= count && shown < kComplaintsShown; ++n) {
    const RunRecord run = runAt(n);
    for (const std::string& complaint : run.complaints) {
      ADD_FAILURE() << what << " " << n << " of " << count << " failed: " << complaint;
      ++shown;
    }
  }
}

struct IoFault {
  FaultVfs::Call call;
  FaultVfs::Failure failure;
  const char* name;
};

class IoFaultSweep : public ::testing::TestWithParam<IoFault> {};

TEST_P(IoFaultSweep, NothingAcknowledgedIsLostNothingRefusedIsKeptAndServingGoesOn) {
  const IoFault fault = GetParam();
  SweepFiles files;
  FaultVfs vfs;
  const auto never = [] { return false; };
  RunRecord counting;
  RunScript(files.Fresh(), FaultVfs::kName, SyncLevel::kFull, never, never, counting);
  ASSERT_EQ(counting.complaints, std::vector<std::string>{});
  const long count = vfs.Calls(fault.call);

  Sweep(count, fault.name, [&](long n) {
    RunRecord run;
    const std::string& path = files.Fresh();
    vfs.Reset();
    vfs.FailAt(fault.call, n, fault.failure);
    RunScript(path, FaultVfs::kName, SyncLevel::kFull, [&] { return vfs.Fired(); }, never, run);
    if (!vfs.Fired()) run.complaints.push_back("the fault never came");
    vfs.Reset();
    CheckReopened(path, {&run.requests.holdings()}, run);
    return run;
  });
}

INSTANTIATE_TEST_SUITE_P(EveryCall, IoFaultSweep,
                         ::testing::Values(IoFault{FaultVfs::Call::kOpen, FaultVfs::Failure::kIoError, "open"},
                                           IoFault{FaultVfs::Call::kRead, FaultVfs::Failure::kIoError, "read"},
                                           IoFault{FaultVfs::Call::kWrite, FaultVfs::Failure::kIoError, "write"},
                                           IoFault{FaultVfs::Call::kWrite, FaultVfs::Failure::kDiskFull,
                                                   "write_on_a_full_disk"},
                                           IoFault{FaultVfs::Call::kTruncate, FaultVfs::Failure::kIoError,
                                                   "truncate"},
                                           IoFault{FaultVfs::Call::kSync, FaultVfs::Failure::kIoError, "sync"},
                                           IoFault{FaultVfs::Call::kLock, FaultVfs::Failure::kIoError, "lock"},
                                           IoFault{FaultVfs::Call::kFileSize, FaultVfs::Failure::kIoError,
                                                   "file_size"}),
                         [](const ::testing::TestParamInfo<IoFault>& info) { return std::string(info.param.name); });

TEST(MemoryFaultSweep, EveryFailedAllocationLeavesTheStoreWhole) {
  ASSERT_TRUE(failing_sqlite_allocator::Install());
  SweepFiles files;
  // Only for its syncs, which never wait for the disk.
  FaultVfs vfs;
  const auto never = [] { return false; };
  RunRecord counting;
  const std::string& first = files.Fresh();
  failing_sqlite_allocator::Reset();
  RunScript(first, FaultVfs::kName, SyncLevel::kFull, never, never, counting);
  ASSERT_EQ(counting.complaints, std::vector<std::string>{});
  const long count = failing_sqlite_allocator::Allocations();

  Sweep(count, "allocation", [&](long n) {
    RunRecord run;
    const std::string& path = files.Fresh();
    failing_sqlite_allocator::Reset();
    failing_sqlite_allocator::FailAt(n);
    RunScript(path, FaultVfs::kName, SyncLevel::kFull, failing_sqlite_allocator::Fired, never, run);
    failing_sqlite_allocator::Reset();
    CheckReopened(path, {&run.requests.holdings()}, run);
    return run;
  });
}

// The power goes at the n-th write or sync; the files then hold only what
// had been synced.
struct PowerCut {
  SyncLevel sync;
  const char* name;
};

class PowerCutSweep : public ::testing::TestWithParam<PowerCut> {};

TEST_P(PowerCutSweep, TheStoreIsIntactAndKeepsWhatTheSyncLevelPromises) {
  const SyncLevel sync = GetParam().sync;
  SweepFiles files;
  FaultVfs vfs;
  const auto never = [] { return false; };
  RunRecord counting;
  vfs.TrackPowerCut(0);
  RunScript(files.Fresh(), FaultVfs::kName, sync, never, never, counting);
  ASSERT_EQ(counting.complaints, std::vector<std::string>{});
  const long count = vfs.WritesAndSyncs();

  Sweep(count, "power cut at write or sync", [&](long n) {
    RunRecord run;
    const std::string& path = files.Fresh();
    vfs.Reset();
    vfs.TrackPowerCut(n);
    RunScript(path, FaultVfs::kName, sync, never, [&] { return vfs.PowerIsCut(); }, run);
    vfs.RestoreDurableFiles();
    vfs.Reset();
    // full: every acknowledged write; normal: any prefix of them, in order.
    // Either way the write in flight at the cut may or may not be there.
    const std::vector<Holdings>& states = run.requests.states();
    std::vector<const Holdings*> allowed;
    const std::size_t first = sync == SyncLevel::kFull ? states.size() - 1 : 0;
    for (std::size_t k = first; k < states.size(); ++k) allowed.push_back(&states[k]);
    if (run.requests.unanswered().has_value()) allowed.push_back(&*run.requests.unanswered());
    CheckReopened(path, allowed, run);
    return run;
  });
}

INSTANTIATE_TEST_SUITE_P(EachSyncLevel, PowerCutSweep,
                         ::testing::Values(PowerCut{SyncLevel::kFull, "full"}, PowerCut{SyncLevel::kNormal, "normal"}),
                         [](const ::testing::TestParamInfo<PowerCut>& info) { return std::string(info.param.name); });

}  // namespace
