// The store's promise under storage faults, shown at every step: the script
// runs through the server's own connection and store pool (writes sent
// together go in one batch) once to count the calls of a kind, then again
// with a fault at the 1st, the 2nd, ... of them. After each run the file is reopened without
// faults: every acknowledged write is there, every refused one left
// nothing, the file is intact, and every request after the fault got the
// answer it would have got without one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/store/sqlite/sqlite_store.h"
#include "tests/server/scripted_requests.h"
#include "tests/server/temp_database.h"
#include "tests/support/failing_sqlite_allocator.h"
#include "tests/support/fault_vfs.h"

namespace {

// Stops a sweep from flooding the output once it has shown a few faults.
constexpr int kComplaintsShown = 5;

// Memory-backed where the machine has it: a sweep makes thousands of files.
std::string SweepFolder() { return access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp"; }

// A seeded file made once, and a fresh copy of it for every run.
class SweepFiles {
 public:
  SweepFiles() : seed_(SweepFolder()), work_(SweepFolder()), killed_(SweepFolder()) {
    std::string error;
    SqliteStore store;
    if (!store.Open(seed_.path(), SqliteSettings{SyncLevel::kFull}, error)) return;
    ServingHarness server(store, 1);
    if (!server.Start(error)) return;
    for (const ScriptStep& step : SeedSteps()) ScriptedRequests::Answer(step, server);
  }

  // The path of a fresh copy of the seeded file, with no log beside it.
  const std::string& Fresh() {
    CopyFiles(seed_.path(), work_.path());
    return work_.path();
  }
  // Where the files are copied as a killed server leaves them.
  const std::string& killed() const { return killed_.path(); }

  // The file and the logs beside it, as they are now on disk.
  static void CopyFiles(const std::string& from, const std::string& to) {
    for (const char* suffix : {"", "-wal", "-shm"}) {
      std::ifstream in(from + suffix, std::ios::binary);
      if (in) {
        std::ofstream(to + suffix, std::ios::binary | std::ios::trunc) << in.rdbuf();
      } else {
        unlink((to + suffix).c_str());
      }
    }
  }

 private:
  TempDatabase seed_;
  TempDatabase work_;
  TempDatabase killed_;
};

// What one run showed: complaints, and the requests as they were answered.
struct RunRecord {
  std::vector<std::string> complaints;
  ScriptedRequests requests{SeedHoldings()};
  // What the store held when the server was killed right after the
  // request during which the fault came; nothing when it never served.
  std::optional<Holdings> atKill;
};

// Runs the script through a store on `path` opened with `vfs` (empty: the
// default). `failed` tells whether the fault has fired so far, `cut`
// whether the power is gone (the answer then never reaches the client).
// With `killedCopy`, the files as they stand right after the request
// during which the fault came are copied there, as a kill -9 would leave
// them.
void RunScript(const std::string& path, const std::string& vfs, SyncLevel sync, const std::function<bool()>& failed,
               const std::function<bool()>& cut, RunRecord& run, const std::string* killedCopy = nullptr) {
  SqliteStore store;
  store.UseFileLayerForTests(vfs);
  std::string error;
  // A store that cannot be opened stops the server before it serves.
  if (!store.Open(path, SqliteSettings{sync}, error)) return;
  // One storage thread: the runs make the same calls in the same order.
  ServingHarness server(store, 1);
  if (!server.Start(error)) return;
  for (const std::vector<ScriptStep>& sent : Sendings(ScriptSteps())) {
    const bool failedBefore = failed();
    const std::vector<std::string> answers =
        sent.size() == 1 ? std::vector<std::string>{ScriptedRequests::Answer(sent.front(), server)}
                         : ScriptedRequests::AnswerTogether(sent, server);
    if (cut()) {
      run.requests.LeaveUnanswered(sent);
      return;
    }
    const bool failedNow = !failedBefore && failed();
    for (std::size_t i = 0; i < sent.size(); ++i) {
      std::string complaint = run.requests.Judge(sent[i], answers[i], failedNow);
      if (!complaint.empty()) run.complaints.push_back(std::move(complaint));
    }
    if (killedCopy != nullptr && failedNow) {
      SweepFiles::CopyFiles(path, *killedCopy);
      run.atKill = run.requests.holdings();
    }
  }
}

// The complaints about the store on `path` reopened without faults: it
// must be intact, hold one of `allowed`, and take a new write. (The fault
// layer, with no fault armed, only spares the disk its syncs.)
std::vector<std::string> CheckHoldings(const std::string& path, const std::vector<const Holdings*>& allowed) {
  const std::string integrity = IntegrityCheck(path, FaultVfs::kName);
  if (integrity != "ok") return {"integrity check: " + integrity};
  SqliteStore store;
  store.UseFileLayerForTests(FaultVfs::kName);
  std::string error;
  if (!store.Open(path, SqliteSettings{SyncLevel::kFull}, error)) return {"the store does not open: " + error};
  std::unique_ptr<StoreSession> session = store.OpenSession(error);
  if (session == nullptr) return {"no session: " + error};
  ServingHarness server(store, 1);
  if (!server.Start(error)) return {"the server does not start: " + error};
  bool ok = false;
  const Holdings held = ReadHoldings(*session, ok);
  if (!ok) return {"the records cannot be read"};
  std::vector<std::string> complaints;
  bool allowedOne = false;
  for (const Holdings* candidate : allowed) allowedOne = allowedOne || held == *candidate;
  if (!allowedOne) complaints.push_back("holds " + Describe(held) + "; expected " + Describe(*allowed.back()));
  const ScriptStep write{0, "insert name=after-the-fault group=1"};
  if (ScriptedRequests::Answer(write, server) != std::string(1, '\0')) complaints.push_back("a new insert fails");
  return complaints;
}

// Reopens `path` without faults and checks it against `allowed` (any one
// of them will do), saying `when` in each complaint.
void CheckReopened(const std::string& path, const std::vector<const Holdings*>& allowed, RunRecord& run,
                   const std::string& when = "reopened") {
  for (const std::string& complaint : CheckHoldings(path, allowed)) run.complaints.push_back(when + ": " + complaint);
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
    RunScript(path, FaultVfs::kName, SyncLevel::kFull, [&] { return vfs.Fired(); }, never, run, &files.killed());
    if (!vfs.Fired()) run.complaints.push_back("the fault never came");
    vfs.Reset();
    CheckReopened(path, {&run.requests.holdings()}, run);
    if (run.atKill) CheckReopened(files.killed(), {&*run.atKill}, run, "killed after the fault");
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
    RunScript(path, FaultVfs::kName, SyncLevel::kFull, failing_sqlite_allocator::Fired, never, run,
              &files.killed());
    failing_sqlite_allocator::Reset();
    CheckReopened(path, {&run.requests.holdings()}, run);
    if (run.atKill) CheckReopened(files.killed(), {&*run.atKill}, run, "killed after the fault");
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
