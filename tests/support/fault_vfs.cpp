/*
 * Wraps SQLite's default file layer in a second layer whose file methods first ask the owning
 * FaultVfs, through Enter, whether to fail, and otherwise pass the call on. SQLite allocates each
 * open file as one block: a FaultFile first, then the real layer's own file object right behind
 * it. That is why the registered szOsFile is the sum of both sizes and why Real steps one
 * FaultFile past the start. Open, Sync and Delete also report paths to the owner, so that while
 * tracking it holds each file's content at first open and at every successful sync.
 * RestoreDurableFiles writes that content back later. Sync never reaches the real layer.
 */
#include "tests/support/fault_vfs.h"

#include <sqlite3.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace {

// Our part of an open file; the wrapped file's own part follows it.
struct FaultFile {
  // Must stay the first member: SQLite hands back this address as a sqlite3_file pointer, and Ours
  // casts it straight to FaultFile.
  sqlite3_file base;
  // Set in Open from the wrapper's pAppData; every counted hook goes through it.
  FaultVfs* owner;
  const char* path;  // valid until the file is closed; null for temporary files
};

// Adding one to a FaultFile pointer advances by sizeof(FaultFile), to where the real layer's
// object begins inside the block whose size the constructor set.
sqlite3_file* Real(sqlite3_file* file) { return reinterpret_cast<sqlite3_file*>(reinterpret_cast<FaultFile*>(file) + 1); }
FaultFile* Ours(sqlite3_file* file) { return reinterpret_cast<FaultFile*>(file); }
// pAppData is the FaultVfs that registered the wrapper, set in the constructor.
FaultVfs* OwnerOf(sqlite3_vfs* vfs) { return static_cast<FaultVfs*>(vfs->pAppData); }

// Callbacks receive only the wrapper, so the real layer is kept here; each FaultVfs constructor
// overwrites it.
sqlite3_vfs* g_real = nullptr;

// Gives nullopt when the file cannot be opened, which durable_ reads as "no file". An existing
// empty file gives an empty string instead.
std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Neither counted nor failed, so a file opened before a power cut can still be closed and its real
// descriptor released.
int Close(sqlite3_file* file) {
  sqlite3_file* real = Real(file);
  return real->pMethods != nullptr ? real->pMethods->xClose(real) : SQLITE_OK;
}

// Enter counts the call and may return the given error. Only on SQLITE_OK does the real read run,
// so a failed read never touches the buffer.
int Read(sqlite3_file* file, void* data, int amount, sqlite3_int64 offset) {
  const int rc = Ours(file)->owner->Enter(FaultVfs::Call::kRead, SQLITE_IOERR_READ);
  if (rc != SQLITE_OK) return rc;
  return Real(file)->pMethods->xRead(Real(file), data, amount, offset);
}

// A failed write never reaches the real file. If a kDiskFull fault is armed for writes, Enter
// returns SQLITE_FULL rather than SQLITE_IOERR_WRITE.
int Write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  const int rc = Ours(file)->owner->Enter(FaultVfs::Call::kWrite, SQLITE_IOERR_WRITE);
  if (rc != SQLITE_OK) return rc;
  return Real(file)->pMethods->xWrite(Real(file), data, amount, offset);
}

// Like Write, a truncate is one of the two calls an armed kDiskFull turns into SQLITE_FULL.
int Truncate(sqlite3_file* file, sqlite3_int64 size) {
  const int rc = Ours(file)->owner->Enter(FaultVfs::Call::kTruncate, SQLITE_IOERR_TRUNCATE);
  if (rc != SQLITE_OK) return rc;
  return Real(file)->pMethods->xTruncate(Real(file), size);
}

// The data is already where the file system keeps it; what a sync adds,
// surviving a power cut, is what the durable copy stands for.
int Sync(sqlite3_file* file, int) {
  FaultFile* ours = Ours(file);
  // A sync that fails, or that cuts the power, leaves the last snapshot in place, so a restore
  // goes back to the sync before it.
  const int rc = ours->owner->Enter(FaultVfs::Call::kSync, SQLITE_IOERR_FSYNC);
  if (rc != SQLITE_OK) return rc;
  // Temporary files have no path and are never tracked. For the rest, the file's current content
  // becomes what a restore writes back.
  if (ours->path != nullptr) ours->owner->Synced(ours->path);
  // The real xSync is never called; success comes straight from here.
  return SQLITE_OK;
}

// Counted and failable like a read, under its own counter.
int FileSize(sqlite3_file* file, sqlite3_int64* size) {
  const int rc = Ours(file)->owner->Enter(FaultVfs::Call::kFileSize, SQLITE_IOERR_FSTAT);
  if (rc != SQLITE_OK) return rc;
  return Real(file)->pMethods->xFileSize(Real(file), size);
}

// Taking a lock is counted as kLock, while Unlock below passes straight through.
int Lock(sqlite3_file* file, int level) {
  const int rc = Ours(file)->owner->Enter(FaultVfs::Call::kLock, SQLITE_IOERR_LOCK);
  if (rc != SQLITE_OK) return rc;
  return Real(file)->pMethods->xLock(Real(file), level);
}

// Releasing a lock never fails here: a dead process releases them all.
int Unlock(sqlite3_file* file, int level) { return Real(file)->pMethods->xUnlock(Real(file), level); }

// From here to ShmUnmap, calls other than ShmLock go straight through: they are not counted and
// still work after a power cut.
int CheckReservedLock(sqlite3_file* file, int* out) {
  return Real(file)->pMethods->xCheckReservedLock(Real(file), out);
}

int FileControl(sqlite3_file* file, int op, void* arg) {
  return Real(file)->pMethods->xFileControl(Real(file), op, arg);
}

int SectorSize(sqlite3_file* file) { return Real(file)->pMethods->xSectorSize(Real(file)); }

int DeviceCharacteristics(sqlite3_file* file) {
  return Real(file)->pMethods->xDeviceCharacteristics(Real(file));
}

int ShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
  return Real(file)->pMethods->xShmMap(Real(file), region, size, extend, out);
}

// Only requests carrying SQLITE_SHM_LOCK count, and they share the kLock counter with Lock. An
// unlock request passes straight through, just as Unlock does.
int ShmLock(sqlite3_file* file, int offset, int n, int flags) {
  if ((flags & SQLITE_SHM_LOCK) != 0) {
    const int rc = Ours(file)->owner->Enter(FaultVfs::Call::kLock, SQLITE_IOERR_SHMLOCK);
    if (rc != SQLITE_OK) return rc;
  }
  return Real(file)->pMethods->xShmLock(Real(file), offset, n, flags);
}

void ShmBarrier(sqlite3_file* file) { Real(file)->pMethods->xShmBarrier(Real(file)); }

int ShmUnmap(sqlite3_file* file, int deleteFlag) { return Real(file)->pMethods->xShmUnmap(Real(file), deleteFlag); }

// Version 2: no memory-mapped reads, so every read passes through Read.
const sqlite3_io_methods kMethods = {
    2,        Close,        Read,       Write,  Truncate,   Sync,   FileSize, Lock, Unlock, CheckReservedLock,
    FileControl, SectorSize, DeviceCharacteristics, ShmMap, ShmLock, ShmBarrier, ShmUnmap, nullptr, nullptr};

// Clears pMethods before anything can fail, because SQLite calls xClose only on a file whose
// pMethods is set.
int Open(sqlite3_vfs* vfs, const char* path, sqlite3_file* file, int flags, int* outFlags) {
  FaultFile* ours = Ours(file);
  ours->base.pMethods = nullptr;
  ours->owner = OwnerOf(vfs);
  ours->path = path;
  // A fault armed on kOpen gives SQLITE_CANTOPEN. kDiskFull makes no difference here, because
  // Enter gives SQLITE_FULL only for writes and truncates.
  const int rc = ours->owner->Enter(FaultVfs::Call::kOpen, SQLITE_CANTOPEN);
  if (rc != SQLITE_OK) return rc;
  // Recorded before the real open can create the file. A database that does not exist yet is
  // therefore remembered as absent, and a restore removes it.
  if (path != nullptr) ours->owner->Opened(path);
  sqlite3_file* real = Real(file);
  // Cleared so that afterwards it shows whether the real layer got far enough to need a close.
  real->pMethods = nullptr;
  const int opened = g_real->xOpen(g_real, path, real, flags, outFlags);
  // A file the real layer half opened still has to be closed through us.
  if (real->pMethods != nullptr) ours->base.pMethods = &kMethods;
  // The real layer's code is returned as it is, even an error with the methods installed.
  return opened;
}

// Refused outright after a power cut, without counting. A successful delete marks the path as
// absent in the durable state at once.
int Delete(sqlite3_vfs* vfs, const char* path, int syncDir) {
  FaultVfs* owner = OwnerOf(vfs);
  if (owner->PowerIsCut()) return SQLITE_IOERR_DELETE;
  const int rc = g_real->xDelete(g_real, path, syncDir);
  if (rc == SQLITE_OK) owner->Deleted(path);
  return rc;
}

// These pass through uncounted, so path and time services keep working after a power cut.
int Access(sqlite3_vfs*, const char* path, int flags, int* out) { return g_real->xAccess(g_real, path, flags, out); }
int FullPathname(sqlite3_vfs*, const char* path, int size, char* out) {
  return g_real->xFullPathname(g_real, path, size, out);
}
void* DlOpen(sqlite3_vfs*, const char* path) { return g_real->xDlOpen(g_real, path); }
void DlError(sqlite3_vfs*, int size, char* out) { g_real->xDlError(g_real, size, out); }
void (*DlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) { return g_real->xDlSym(g_real, handle, symbol); }
void DlClose(sqlite3_vfs*, void* handle) { g_real->xDlClose(g_real, handle); }
int Randomness(sqlite3_vfs*, int size, char* out) { return g_real->xRandomness(g_real, size, out); }
int Sleep(sqlite3_vfs*, int micros) { return g_real->xSleep(g_real, micros); }
int CurrentTime(sqlite3_vfs*, double* out) { return g_real->xCurrentTime(g_real, out); }
int GetLastError(sqlite3_vfs*, int size, char* out) { return g_real->xGetLastError(g_real, size, out); }
int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) { return g_real->xCurrentTimeInt64(g_real, out); }

}  // namespace

FaultVfs::FaultVfs() : real_(sqlite3_vfs_find(nullptr)), wrapper_(new sqlite3_vfs{}) {
  // real_ is whatever the default file layer is at construction time.
  g_real = real_;
  *wrapper_ = sqlite3_vfs{2,
                          static_cast<int>(sizeof(FaultFile)) + real_->szOsFile,
                          real_->mxPathname,
                          nullptr,
                          kName,
                          this,
                          Open,
                          Delete,
                          Access,
                          FullPathname,
                          DlOpen,
                          DlError,
                          DlSym,
                          DlClose,
                          Randomness,
                          Sleep,
                          CurrentTime,
                          GetLastError,
                          CurrentTimeInt64,
                          nullptr,
                          nullptr,
                          nullptr};
  // Registered with makeDflt 0, so only a connection that names kName goes through this layer. The
  // struct is iVersion 2, with its last three slots null.
  sqlite3_vfs_register(wrapper_, 0);
}

FaultVfs::~FaultVfs() {
  // Unregistered before the delete, since SQLite keeps the pointer it was given while the layer is
  // registered.
  sqlite3_vfs_unregister(wrapper_);
  delete wrapper_;
}

// armedAt_ and armedFailure_ are left as they are, but they matter only while armedCall_ holds a
// value.
void FaultVfs::Reset() {
  counts_.fill(0);
  armedCall_.reset();
  fired_ = false;
  tracking_ = false;
  cutAt_ = 0;
  cut_ = false;
  durable_.clear();
}

// The target is relative to the current count. With 3 reads so far, n = 2 gives armedAt_ = 5, so
// the second read from now fails. With n of 0 or less, the next increment already passes armedAt_
// and nothing fires. Arming again replaces any earlier fault.
void FaultVfs::FailAt(Call call, long n, Failure failure) {
  armedCall_ = call;
  armedAt_ = Calls(call) + n;
  armedFailure_ = failure;
  fired_ = false;
}

// cutAt_ is absolute over writes and syncs together. With 10 writes and 4 syncs so far, n = 3
// gives 17, so the third write or sync from now cuts the power. durable_ is not cleared, and files
// already open get a snapshot only at their next sync.
void FaultVfs::TrackPowerCut(long n) {
  tracking_ = true;
  cutAt_ = n > 0 ? WritesAndSyncs() + n : 0;
}

int FaultVfs::Enter(Call call, int ioError) {
  // Once the power is cut, calls return their error without being counted.
  if (cut_) return ioError;
  long& count = counts_[static_cast<int>(call)];
  ++count;
  // The count was raised above, so WritesAndSyncs already includes this call. Only a write or a
  // sync can cut the power, and it gets its I/O error even when kDiskFull is armed.
  if (cutAt_ > 0 && (call == Call::kWrite || call == Call::kSync) && WritesAndSyncs() == cutAt_) {
    cut_ = true;
    return ioError;
  }
  // fired_ makes the armed fault fire at most once. Calls other than write and truncate get their
  // own I/O error even under kDiskFull.
  if (armedCall_ == call && !fired_ && count == armedAt_) {
    fired_ = true;
    const bool full = armedFailure_ == Failure::kDiskFull && (call == Call::kWrite || call == Call::kTruncate);
    return full ? SQLITE_FULL : ioError;
  }
  return SQLITE_OK;
}

void FaultVfs::Opened(const char* path) {
  // Only the first sighting of a path is kept. Reopening the file later therefore cannot replace
  // the remembered content with writes that were never synced.
  if (tracking_ && durable_.count(path) == 0) durable_[path] = ReadWholeFile(path);
}

void FaultVfs::Synced(const char* path) {
  // Overwrites any earlier snapshot.
  if (tracking_) durable_[path] = ReadWholeFile(path);
}

void FaultVfs::Deleted(const char* path) {
  if (tracking_) durable_[path] = std::nullopt;
}

// cut_ stays set after this; Reset turns the power back on.
void FaultVfs::RestoreDurableFiles() {
  for (const auto& [path, content] : durable_) {
    if (content.has_value()) {
      std::ofstream(path, std::ios::binary | std::ios::trunc) << *content;
    } else {
      unlink(path.c_str());
    }
    // Removed for every tracked path whether or not it exists. A failed unlink is ignored.
    unlink((path + "-shm").c_str());
  }
  // Cleared, so the next tracking starts with an empty record.
  durable_.clear();
}
