/*
 * Implements the scripted socket's transport and the host that plays the event loop on the test's
 * thread. Storage threads post work through ToLoop into reports_ under lock_, and JobStarted
 * counts it in jobsOut_. Settle and AwaitClosed pop that work and run it on the calling thread,
 * outside the lock. Hold parks one pool job on reported_ until Release. Serve repeatedly settles,
 * then moves the manual clock forward.
 */
#include "tests/support/serving_harness.h"

#include <algorithm>
#include <cstring>
#include <utility>

// An unlimited room (the maximum size_t) stays unlimited. The waiter is cleared by exchange before
// it is called, so a waiter the callback registers again is kept.
void ScriptedSocket::Take(std::size_t count) {
  if (room != std::numeric_limits<std::size_t>::max()) room += count;
  if (writeWaiter) std::exchange(writeWaiter, nullptr)();
}

void ScriptedSocket::Send(const std::string& bytes) {
  incoming += bytes;
  if (readWaiter) std::exchange(readWaiter, nullptr)();
}

// Buffered bytes come before end of stream, so kEnded is reported only once incoming is fully
// read. Example: incoming "abc", readAt 1, size 8 gives count 2 and readAt 3.
Transport::Io ScriptedTransport::Read(char* data, std::size_t size, std::size_t& count) {
  count = 0;
  if (socket_->broken || socket_->closed) return Io::kFailed;
  if (socket_->readAt < socket_->incoming.size()) {
    count = std::min(size, socket_->incoming.size() - socket_->readAt);
    std::memcpy(data, socket_->incoming.data() + socket_->readAt, count);
    socket_->readAt += count;
    return Io::kDone;
  }
  return socket_->peerEnded ? Io::kEnded : Io::kWouldBlock;
}

// With room 5 and size 8, five bytes are copied and room drops to 0. The next call gets
// kWouldBlock until Take frees room.
Transport::Io ScriptedTransport::Write(const char* data, std::size_t size, std::size_t& count) {
  count = 0;
  if (socket_->broken || socket_->closed || socket_->sendShut) return Io::kFailed;
  if (socket_->room == 0) return Io::kWouldBlock;
  count = std::min(size, socket_->room);
  socket_->written.append(data, count);
  if (socket_->room != std::numeric_limits<std::size_t>::max()) socket_->room -= count;
  return Io::kDone;
}

// Dropping both waiters keeps a later Take or Send from calling into the closed connection.
void ScriptedTransport::Close() {
  socket_->closed = true;
  socket_->readWaiter = nullptr;
  socket_->writeWaiter = nullptr;
}

ServingHarness::ServingHarness(StoreFactory& store, int workers, ConnectionSettings settings)
    : settings_(std::move(settings)), pool_(store, workers) {}

// Release comes first so a held pool job can end before Settle and Stop. Drop runs over a copy
// because Closed erases from open_.
ServingHarness::~ServingHarness() {
  Release();
  Settle(std::chrono::seconds(10));
  for (const auto& connection : std::set<std::shared_ptr<Connection>>(open_)) connection->Drop();
  pool_.Stop();
}

// Each connection gets the next nextId_, which keys waiting_ and closed_. It is registered before
// Start so callbacks made during Start find it.
std::shared_ptr<Connection> ServingHarness::Open(std::shared_ptr<ScriptedSocket> socket) {
  auto connection = std::make_shared<Connection>(std::make_unique<ScriptedTransport>(std::move(socket)), *this,
                                                 nextId_++);
  open_.insert(connection);
  waiting_.insert(connection->id());
  connection->Start();
  return connection;
}

void ServingHarness::ToLoop(std::function<void()> work) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    reports_.push_back(std::move(work));
  }
  reported_.notify_all();
}

void ServingHarness::JobStarted() {
  std::lock_guard<std::mutex> hold(lock_);
  ++jobsOut_;
}

void ServingHarness::Closed(Connection& connection) {
  closed_.insert(connection.id());
  waiting_.erase(connection.id());
  for (auto it = open_.begin(); it != open_.end(); ++it) {
    if (it->get() == &connection) {
      open_.erase(it);
      break;
    }
  }
}

// Each popped report undoes one JobStarted. The work runs without the lock because it may queue
// more reports or start jobs. When held_ is set, the probe could not run, and when the pool is not
// started, there are no threads to run it, so both skip PoolDrained.
bool ServingHarness::Settle(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock<std::mutex> hold(lock_);
      if (jobsOut_ == 0 && reports_.empty()) break;
      if (!reported_.wait_until(hold, until, [&] { return !reports_.empty(); })) return false;
      work = std::move(reports_.front());
      reports_.pop_front();
      --jobsOut_;
    }
    work();
  }
  // What the connections left to the pool (a released cursor) runs too.
  return held_ || !started_ || PoolDrained(until);
}

// There is no jobsOut_ check here, so a connection that never closes ends in a false return at
// `limit`.
bool ServingHarness::AwaitClosed(const Connection& connection, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!IsClosed(connection)) {
    std::function<void()> work;
    {
      std::unique_lock<std::mutex> hold(lock_);
      if (!reported_.wait_until(hold, until, [&] { return !reports_.empty(); })) return false;
      work = std::move(reports_.front());
      reports_.pop_front();
      --jobsOut_;
    }
    work();
  }
  return true;
}

// The shared flag outlives a timed-out wait, so the job can still set it safely.
bool ServingHarness::PoolDrained(std::chrono::steady_clock::time_point until) {
  auto done = std::make_shared<bool>(false);
  pool_.Submit(StorePool::Work::kCursor, [this, done](std::unique_ptr<StoreSession>&) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      *done = true;
    }
    reported_.notify_all();
  });
  std::unique_lock<std::mutex> hold(lock_);
  return reported_.wait_until(hold, until, [&] { return *done; });
}

// held_ is set before the job is submitted, so a second Hold returns at once. Waiting on `running`
// makes the thread taken when Hold returns.
void ServingHarness::Hold() {
  std::unique_lock<std::mutex> hold(lock_);
  if (held_) return;
  held_ = true;
  auto running = std::make_shared<bool>(false);
  pool_.Submit(StorePool::Work::kCursor, [this, running](std::unique_ptr<StoreSession>&) {
    std::unique_lock<std::mutex> holding(lock_);
    *running = true;
    reported_.notify_all();
    reported_.wait(holding, [&] { return !held_; });
  });
  // Writes queued before the thread is taken could still go one by one.
  reported_.wait(hold, [&] { return *running; });
}

void ServingHarness::Release() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    held_ = false;
  }
  reported_.notify_all();
}

// At most four rounds are run. With refusalDelay 200 ms and lingerTime 50 ms, each round advances
// the clock by 201 ms and ticks. What was written is returned even if the connection never closed.
std::string ServingHarness::Serve(const std::string& bytes, bool peerEnded) {
  auto socket = std::make_shared<ScriptedSocket>();
  socket->incoming = bytes;
  socket->peerEnded = peerEnded;
  std::shared_ptr<Connection> connection = Open(socket);
  // A refusal's delay, or the linger after the answer, passes on the clock.
  const auto wait = std::max(settings_.refusalDelay, settings_.lingerTime) + std::chrono::milliseconds(1);
  for (int round = 0; round < 4 && Settle() && !IsClosed(*connection); ++round) {
    clock_.Advance(wait);
    connection->Tick();
  }
  return socket->written;
}
