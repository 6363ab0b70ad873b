#include "server/connections/store_pool/store_pool.h"

#include <algorithm>
#include <utility>

#include "server/log/server_log.h"

StorePool::StorePool(StoreFactory& store, int threads, int maxSessions, Clock::duration sessionWait)
    : store_(store),
      threadCount_(std::max(1, threads)),
      maxSessions_(std::max(threadCount_, maxSessions)),
      sessionWait_(sessionWait) {}

StorePool::StorePool(StoreFactory& store, int threads)
    : StorePool(store, threads, 4 * std::max(1, threads), std::chrono::seconds(2)) {}

StorePool::~StorePool() { Stop(); }

bool StorePool::Start(std::string& error) {
  for (int i = 0; i < threadCount_; ++i) {
    std::unique_ptr<StoreSession> session = store_.OpenSession(error);
    if (session == nullptr) return false;
    idle_.push_back(std::move(session));
  }
  for (int i = 0; i < threadCount_; ++i) threads_.emplace_back([this] { Serve(); });
  return true;
}

void StorePool::Submit(Work work, Job job) {
  bool shortage = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    shortage = work != Work::kCursor && !SessionFree();
    queue_.push_back({work, std::move(job), Clock::now() + sessionWait_, nullptr, false});
  }
  wake_.notify_one();
  if (shortage && shortage_) shortage_();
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
    --sessionsOut_;
    if (idle_.size() < static_cast<std::size_t>(threadCount_)) {
      idle_.push_back(std::move(session));
      session = nullptr;
    }
  }
  // A job waiting for a session may run now.
  wake_.notify_all();
  // More sessions than threads are only kept while answers need them.
  session.reset();
}

void StorePool::Stop() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  idle_.clear();
}

bool StorePool::TakeNext(Queued& next, Batch& batch) {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    // Writes first: a batch is cheap per write, and only one runs at a time.
    if (!batchRunning_ && !writes_.ops.empty()) {
      batchRunning_ = true;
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
    // The oldest job that may run now: one that needs a session only with
    // one free or its wait over.
    const Clock::time_point now = Clock::now();
    const bool sessionFree = SessionFree();
    const auto runnable = std::find_if(queue_.begin(), queue_.end(), [&](const Queued& queued) {
      return queued.work == Work::kCursor || sessionFree || queued.deadline <= now;
    });
    if (runnable != queue_.end()) {
      next = std::move(*runnable);
      queue_.erase(runnable);
      if (next.work != Work::kCursor && sessionFree) {
        ++sessionsOut_;
        if (idle_.empty()) {
          next.openSession = true;
        } else {
          next.session = std::move(idle_.back());
          idle_.pop_back();
        }
      }
      return true;
    }
    if (stopping_ && writes_.ops.empty() && queue_.empty()) {
      wake_.notify_all();  // the other threads end too
      return false;
    }
    // Woken by new work, a session given back, or the first wait for a
    // session running out.
    if (!queue_.empty()) {
      // A copy: the job may be taken by another thread while this one waits.
      const Clock::time_point until = queue_.front().deadline;
      wake_.wait_until(hold, until);
    } else {
      wake_.wait(hold);
    }
  }
}

// The batch's session: counted like a job's, but never waits for the cap.
std::unique_ptr<StoreSession> StorePool::LendSession() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    ++sessionsOut_;
    if (!idle_.empty()) {
      std::unique_ptr<StoreSession> session = std::move(idle_.back());
      idle_.pop_back();
      return session;
    }
  }
  return OpenSession();
}

std::unique_ptr<StoreSession> StorePool::OpenSession() {
  std::string error;
  std::unique_ptr<StoreSession> session = store_.OpenSession(error);
  if (session == nullptr) {
    log_.Log("open: " + error, LogLevel::kError, "cannot open a store session: " + error);
    std::lock_guard<std::mutex> hold(lock_);
    --sessionsOut_;
  }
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
    std::unique_ptr<StoreSession> session = std::move(next.session);
    if (next.openSession) session = OpenSession();
    if (next.work != Work::kCursor && session == nullptr && !next.openSession) {
      log_.Log("no session", LogLevel::kWarning,
               "a request waited for a store session in vain and was refused (every session is in use)");
    }
    next.job(session);
    next.job = nullptr;
    GiveBack(std::move(session));
  }
}

void StorePool::RunBatch(Batch& batch) {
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
  batch.ops.clear();
  batch.done.clear();
}
