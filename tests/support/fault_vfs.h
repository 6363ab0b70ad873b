// A file layer for SQLite that fails on purpose, for tests of what the
// store promises when the disk lets it down.
//
// FaultVfs wraps the default file layer under its own name; a store opened
// with that name does all its file work through it. It counts the calls of
// each kind and can fail the N-th one once (an I/O error, or "disk full"
// for a write), or cut the power at the N-th write or sync: that call and
// every later one fails, and RestoreDurableFiles then puts every file back
// as it was at its last successful sync, as a machine that lost its power
// would find it. Syncs never reach the disk (the files are throwaway); the
// power cut is what stands for them.
//
// One FaultVfs at a time, created and used by one thread; it is registered
// while it lives and must outlive every connection opened through it.
#ifndef RECDB_TESTS_SUPPORT_FAULT_VFS_H_
#define RECDB_TESTS_SUPPORT_FAULT_VFS_H_

#include <array>
#include <map>
#include <optional>
#include <string>

struct sqlite3_vfs;

class FaultVfs {
 public:
  enum class Call { kOpen, kRead, kWrite, kTruncate, kSync, kLock, kFileSize };
  static constexpr int kCallKinds = 7;
  enum class Failure { kIoError, kDiskFull };

  static constexpr const char* kName = "recdb-fault";

  FaultVfs();
  ~FaultVfs();
  FaultVfs(const FaultVfs&) = delete;
  FaultVfs& operator=(const FaultVfs&) = delete;

  // Counts from zero again; no fault armed, power on, nothing tracked.
  void Reset();
  // The `n`-th call of `call` from now (1 = the next) fails once.
  void FailAt(Call call, long n, Failure failure);
  // Whether the armed fault has fired.
  bool Fired() const { return fired_; }
  long Calls(Call call) const { return counts_[static_cast<int>(call)]; }

  // From now on remembers what each file held at its last sync; the
  // `n`-th write or sync after this call cuts the power (0: never).
  void TrackPowerCut(long n);
  bool PowerIsCut() const { return cut_; }
  long WritesAndSyncs() const { return Calls(Call::kWrite) + Calls(Call::kSync); }
  // After every connection is closed: each file written since tracking
  // began gets back its synced content (or is removed when it had none),
  // and the shared-memory index goes, as memory does in a power cut.
  void RestoreDurableFiles();

  // The hooks of the wrapped files; not for tests.
  int Enter(Call call, int ioError);
  void Opened(const char* path);
  void Synced(const char* path);
  void Deleted(const char* path);

 private:
  sqlite3_vfs* real_;
  sqlite3_vfs* wrapper_;
  std::array<long, kCallKinds> counts_{};
  std::optional<Call> armedCall_;
  long armedAt_ = 0;
  Failure armedFailure_ = Failure::kIoError;
  bool fired_ = false;
  bool tracking_ = false;
  long cutAt_ = 0;
  bool cut_ = false;
  // Path -> what a power cut would leave of it (nothing: no file).
  std::map<std::string, std::optional<std::string>> durable_;
};

#endif  // RECDB_TESTS_SUPPORT_FAULT_VFS_H_
