#include "server/connections/store_pool/store_pool.h"

#include <algorithm>
#include <utility>

#include "server/log/server_log.h"

StorePool::StorePool(StoreFactory& store, int threads)
    : store_(store), threadCount_(std::max(1, threads)), writeLimit_(std::max(1, threadCount_ - 1)) {}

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
  {
    std::lock_guard<std::mutex> hold(lock_);
    queue_.push_back({work, std::move(job)});
  }
  wake_.notify_one();
}

void StorePool::GiveBack(std::unique_ptr<StoreSession> session) {
  if (session == nullptr) return;
  {
    std::lock_guard<std::mutex> hold(lock_);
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
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  idle_.clear();
}

bool StorePool::TakeNext(Queued& next) {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    // The oldest job that may run now: a write only below the limit.
    const auto runnable = std::find_if(queue_.begin(), queue_.end(), [this](const Queued& queued) {
      return queued.work != Work::kWrite || writesRunning_ < writeLimit_;
    });
    if (runnable != queue_.end()) {
      next = std::move(*runnable);
      queue_.erase(runnable);
      if (next.work == Work::kWrite) ++writesRunning_;
      return true;
    }
    if (stopping_ && queue_.empty()) return false;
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
  std::string error;
  std::unique_ptr<StoreSession> session = store_.OpenSession(error);
  if (session == nullptr) LogLine(LogLevel::kError, "cannot open a store session: " + error);
  return session;
}

void StorePool::Serve() {
  Queued next;
  while (TakeNext(next)) {
    std::unique_ptr<StoreSession> session;
    if (next.work != Work::kCursor) session = LendSession();
    next.job(session);
    next.job = nullptr;
    GiveBack(std::move(session));
    if (next.work == Work::kWrite) {
      {
        std::lock_guard<std::mutex> hold(lock_);
        --writesRunning_;
      }
      // A write slot came free: a thread may now take a queued write.
      wake_.notify_one();
    }
  }
}
