#include "store_pool.h"

#include <algorithm>
#include <utility>

#include "server_log.h"

StorePool::StorePool(StoreFactory& store, int threads, int maxSessions, Clock::duration sessionWait)
    : store_(store),
      threadCount_(std::max(1, threads)),
      writeLimit_(std::max(1, threadCount_ - 1)),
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
    queue_.push_back({work, std::move(job), Clock::now() + sessionWait_});
  }
  wake_.notify_one();
  if (shortage && shortage_) shortage_();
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

bool StorePool::TakeNext(Taken& next) {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    const Clock::time_point now = Clock::now();
    const bool sessionFree = SessionFree();
    // The oldest job that may run now: a write only below the limit, and
    // a job that needs a session only with one free or its wait over.
    const auto runnable = std::find_if(queue_.begin(), queue_.end(), [&](const Queued& queued) {
      if (queued.work == Work::kCursor) return true;
      if (queued.work == Work::kWrite && writesRunning_ >= writeLimit_) return false;
      return sessionFree || queued.deadline <= now;
    });
    if (runnable != queue_.end()) {
      next = Taken{std::move(*runnable), nullptr, false};
      queue_.erase(runnable);
      if (next.queued.work == Work::kWrite) ++writesRunning_;
      if (next.queued.work != Work::kCursor && sessionFree) {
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
    if (stopping_ && queue_.empty()) return false;
    // Woken by a new job, a session given back, a write ending, or the
    // first wait for a session running out.
    const auto waiting = std::find_if(queue_.begin(), queue_.end(), [](const Queued& q) { return q.work != Work::kCursor; });
    if (waiting != queue_.end() && !sessionFree) {
      wake_.wait_until(hold, waiting->deadline);
    } else {
      wake_.wait(hold);
    }
  }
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
  Taken next;
  while (TakeNext(next)) {
    std::unique_ptr<StoreSession> session = std::move(next.session);
    if (next.openSession) session = OpenSession();
    if (next.queued.work != Work::kCursor && session == nullptr && !next.openSession) {
      log_.Log("no session", LogLevel::kWarning,
               "a request waited for a store session in vain and was refused (every session is in use)");
    }
    next.queued.job(session);
    next.queued.job = nullptr;
    GiveBack(std::move(session));
    if (next.queued.work == Work::kWrite) {
      {
        std::lock_guard<std::mutex> hold(lock_);
        --writesRunning_;
      }
      // A write slot came free: a thread may now take a queued write.
      wake_.notify_one();
    }
  }
}
