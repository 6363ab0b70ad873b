// A few threads that do the server's storage work, each job with a store
// session lent for its length.
//
// Connections never wait on a thread of their own: they queue a job and
// are told when it is done. Sessions are kept idle between jobs (as many
// as there are threads) and opened anew when none is free, so a job may
// also keep the session it was lent, as a select does for the length of
// its answer, and hand it back later.
//
// Writes are not jobs but values: they queue apart, and one thread at a
// time takes every write queued so far as one batch, which the store
// commits in one transaction; each is then answered with its own result.
// So a burst of writers costs one commit (and, with --sync full, one disk
// flush) instead of one each, and a batch stuck on a busy store holds one
// thread only: the reads go on on the others.
//
// The pool knows nothing of sockets; a job that must report back posts
// to whoever waits for it.
#ifndef RECDB_SERVER_CONNECTIONS_STORE_POOL_STORE_POOL_H_
#define RECDB_SERVER_CONNECTIONS_STORE_POOL_STORE_POOL_H_

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/store/store_session.h"

class StorePool {
 public:
  enum class Work {
    kRead,    // lent a session; never waits behind writes
    kCursor,  // no session: goes on with a cursor a job kept, or lets it go
  };
  // The session is null for kCursor, and when none could be opened (the
  // reason is in the log). A job that moves the session out keeps it and
  // gives it back with GiveBack.
  using Job = std::function<void(std::unique_ptr<StoreSession>& session)>;
  // Called on a storage thread once the batch holding the write has been
  // committed, or refused.
  using WriteDone = std::function<void(StoreResult result)>;
  // The most writes one transaction takes.
  static constexpr std::size_t kMaxBatch = 256;

  StorePool(StoreFactory& store, int threads);
  ~StorePool();
  StorePool(const StorePool&) = delete;
  StorePool& operator=(const StorePool&) = delete;

  // Opens a session per thread, so a store that cannot be used shows at
  // once, and starts the threads; false with the reason in `error`.
  bool Start(std::string& error);
  // Safe from any thread.
  void Submit(Work work, Job job);
  void SubmitWrite(WriteOp op, WriteDone done);
  void GiveBack(std::unique_ptr<StoreSession> session);
  // Runs every job already queued, then ends the threads and closes the
  // idle sessions. Sessions still kept must have come back before.
  void Stop();

 private:
  struct Queued {
    Work work;
    Job job;
  };
  struct Batch {
    std::vector<WriteOp> ops;
    std::vector<WriteDone> done;
  };

  void Serve();
  // The next job, or the next batch of writes, a thread may take; false
  // when the pool stops and nothing is left.
  bool TakeNext(Queued& next, Batch& batch);
  void RunBatch(Batch& batch);
  std::unique_ptr<StoreSession> LendSession();

  StoreFactory& store_;
  const int threadCount_;
  std::vector<std::thread> threads_;

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Queued> queue_;
  Batch writes_;               // waiting for the next batch
  bool batchRunning_ = false;
  bool stopping_ = false;
  std::vector<std::unique_ptr<StoreSession>> idle_;
};

#endif  // RECDB_SERVER_CONNECTIONS_STORE_POOL_STORE_POOL_H_
