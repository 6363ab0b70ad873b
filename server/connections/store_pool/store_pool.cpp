/*
 * Runs a set of threads that each loop in Serve, taking from one mutex-guarded state either a
 * batch of queued writes or the next job. Jobs run with a session from idle_, or with a freshly
 * opened one when idle_ is empty. Writes gather in writes_ and are handed over whole, up to
 * kMaxBatch, to one thread; that thread applies them with one ApplyWrites call and then calls each
 * WriteDone with its result. batchRunning_ keeps a second batch from starting while one runs, and
 * Stop lets the threads end once both queues are empty.
 */
#include "server/connections/store_pool/store_pool.h"

#include <algorithm>
#include <utility>

#include "server/log/server_log.h"

// At least one thread, even for a zero or negative count.
StorePool::StorePool(StoreFactory& store, int threads)
    : store_(store), threadCount_(std::max(1, threads)) {}

StorePool::~StorePool() { Stop(); }

bool StorePool::Start(std::string& error) {
  for (int i = 0; i < threadCount_; ++i) {
    // A failed open stops the start at once; sessions already opened stay in idle_ until the
    // destructor's Stop clears them.
    std::unique_ptr<StoreSession> session = store_.OpenSession(error);
    if (session == nullptr) return false;
    idle_.push_back(std::move(session));
  }
  // The threads start only after every session has opened, so the first jobs find idle sessions.
  for (int i = 0; i < threadCount_; ++i) threads_.emplace_back([this] { Serve(); });
  return true;
}

void StorePool::Submit(Work work, Job job) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    queue_.push_back({work, std::move(job)});
  }
  wake_.notify_one();
}

void StorePool::SubmitWrite(WriteOp op, WriteDone done) {
  op.queued = std::chrono::steady_clock::now();
  {
    std::lock_guard<std::mutex> hold(lock_);
    writes_.ops.push_back(std::move(op));
    writes_.done.push_back(std::move(done));
    // A running batch's thread takes this one next: waking another
    // thread would only cost system calls.
    if (batchRunning_) return;
  }
  wake_.notify_one();
}

void StorePool::GiveBack(std::unique_ptr<StoreSession> session) {
  if (session == nullptr) return;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // At most threadCount_ sessions stay idle. A surplus one, opened by LendSession when none was
    // idle, is closed instead.
    if (idle_.size() < static_cast<std::size_t>(threadCount_)) {
      idle_.push_back(std::move(session));
      return;
    }
  }
  // More sessions than threads are only kept while answers need them.
  session.reset();
}

void StorePool::Stop() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  // Each thread ends only when nothing is queued, so the join waits for every job and write queued
  // so far to run.
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  // Cleared only after the joins, so no idle session is still in use.
  idle_.clear();
}

bool StorePool::TakeNext(Queued& next, Batch& batch) {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    // Writes first: a batch is cheap per write, and only one runs at a time.
    if (!batchRunning_ && !writes_.ops.empty()) {
      batchRunning_ = true;
      // With 300 writes queued, 256 go in this batch and 44 stay for the next. With 256 or fewer,
      // the swap takes them all and leaves writes_ empty, because batch arrives empty from
      // RunBatch.
      if (writes_.ops.size() <= kMaxBatch) {
        std::swap(batch, writes_);
      } else {
        const auto ops = writes_.ops.begin() + kMaxBatch;
        const auto done = writes_.done.begin() + kMaxBatch;
        batch.ops.assign(std::make_move_iterator(writes_.ops.begin()), std::make_move_iterator(ops));
        batch.done.assign(std::make_move_iterator(writes_.done.begin()), std::make_move_iterator(done));
        writes_.ops.erase(writes_.ops.begin(), ops);
        writes_.done.erase(writes_.done.begin(), done);
      }
      return true;
    }
    if (!queue_.empty()) {
      next = std::move(queue_.front());
      queue_.pop_front();
      return true;
    }
    // Ends only with neither kind queued. With writes left while a batch runs, the thread waits;
    // the batch's own thread comes back and takes them.
    if (stopping_ && writes_.ops.empty()) {
      wake_.notify_all();  // the other threads end too
      return false;
    }
    wake_.wait(hold);
  }
}

std::unique_ptr<StoreSession> StorePool::LendSession() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!idle_.empty()) {
      std::unique_ptr<StoreSession> session = std::move(idle_.back());
      idle_.pop_back();
      return session;
    }
  }
  // Opened outside the lock, so a slow store holds up no other thread.
  std::string error;
  std::unique_ptr<StoreSession> session = store_.OpenSession(error);
  if (session == nullptr) LogLine(LogLevel::kError, "cannot open a store session: " + error);
  return session;
}

void StorePool::Serve() {
  Queued next;
  Batch batch;
  while (TakeNext(next, batch)) {
    if (!batch.ops.empty()) {
      RunBatch(batch);
      continue;
    }
    std::unique_ptr<StoreSession> session;
    // kCursor jobs run with a null session and are lent none.
    if (next.work != Work::kCursor) session = LendSession();
    next.job(session);
    next.job = nullptr;
    // When the job moved the session out, this passes null, which GiveBack ignores.
    GiveBack(std::move(session));
  }
}

void StorePool::RunBatch(Batch& batch) {
  // Any result ApplyWrites does not set stays kFailed, and with no session at all every write is
  // answered as failed.
  std::vector<StoreResult> results(batch.ops.size(), StoreResult::kFailed);
  std::unique_ptr<StoreSession> session = LendSession();
  if (session != nullptr) session->ApplyWrites(batch.ops, results);
  GiveBack(std::move(session));
  {
    std::lock_guard<std::mutex> hold(lock_);
    batchRunning_ = false;
  }
  // Writes queued meanwhile are this thread's next batch: no one to wake.
  for (std::size_t i = 0; i < batch.done.size(); ++i) batch.done[i](results[i]);
  // Emptied so the next TakeNext can swap into it, and so Serve can tell a batch from a job.
  batch.ops.clear();
  batch.done.clear();
}
