// The server's own connection and store pool, driven without sockets or
// a real clock: a scripted transport stands for the client's socket, a
// manual clock for time, and the test's thread plays the event loop.
//
// ScriptedSocket holds what the client sent and what it has taken so far;
// the test keeps a handle to it after the connection took the transport.
// ServingHarness is the connection's host: it owns the store pool, runs on
// the calling thread what the storage threads report, and records what
// the connection told it. Serve drains one whole answer through the path
// production runs.
#ifndef RECDB_TESTS_SUPPORT_SERVING_HARNESS_H_
#define RECDB_TESTS_SUPPORT_SERVING_HARNESS_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "server/connections/connection.h"
#include "server/connections/store_pool/store_pool.h"
#include "server/connections/transport.h"

struct ScriptedSocket {
  std::string incoming;       // what the client sent
  std::size_t readAt = 0;     // how much of it the server has read
  bool peerEnded = false;     // the client ended its side after `incoming`
  bool broken = false;        // every call fails from now on
  // What the client takes before its socket is full; reads free room.
  std::size_t room = std::numeric_limits<std::size_t>::max();
  std::string written;        // what the server sent
  Transport::Ready readWaiter;   // set while the connection waits to read
  Transport::Ready writeWaiter;  // ... to write
  bool sendShut = false;
  bool closed = false;

  // The client takes up to `count` more bytes; wakes a waiting writer.
  void Take(std::size_t count);
  // The client sends more; wakes a waiting reader.
  void Send(const std::string& bytes);
};

class ScriptedTransport : public Transport {
 public:
  explicit ScriptedTransport(std::shared_ptr<ScriptedSocket> socket) : socket_(std::move(socket)) {}
  Io Read(char* data, std::size_t size, std::size_t& count) override;
  Io Write(const char* data, std::size_t size, std::size_t& count) override;
  void WaitReadable(Ready ready) override { socket_->readWaiter = std::move(ready); }
  void WaitWritable(Ready ready) override { socket_->writeWaiter = std::move(ready); }
  void ShutdownSend() override { socket_->sendShut = true; }
  void Close() override;
  bool Unwatched() const override { return true; }

 private:
  std::shared_ptr<ScriptedSocket> socket_;
};

class ManualClock : public Clock {
 public:
  TimePoint Now() const override { return now_; }
  void Advance(std::chrono::milliseconds span) { now_ += span; }

 private:
  TimePoint now_{std::chrono::hours(1)};
};

class ServingHarness : public ConnectionHost {
 public:
  ServingHarness(StoreFactory& store, int workers, ConnectionSettings settings = {});
  ~ServingHarness() override;

  // False with the reason when the pool cannot open its sessions.
  bool Start(std::string& error) { return started_ = pool_.Start(error); }

  // A connection over `socket`, started; its frame time starts now.
  std::shared_ptr<Connection> Open(std::shared_ptr<ScriptedSocket> socket);
  // Runs what the storage threads report until none of the connection's
  // jobs is out and the pool has nothing left of them; false when that
  // takes longer than `limit`.
  bool Settle(std::chrono::milliseconds limit = std::chrono::seconds(30));
  // The whole answer to `bytes` from a client that takes every byte and
  // sends nothing more (`peerEnded`: it ended its side after them).
  // Delays and the linger after the answer pass on the manual clock.
  std::string Serve(const std::string& bytes, bool peerEnded = false);
  // Runs what the storage threads report until `connection` has closed;
  // false when that takes longer than `limit`.
  bool AwaitClosed(const Connection& connection, std::chrono::milliseconds limit = std::chrono::seconds(30));

  // Holds the pool's only thread (with one worker) until Release, so that
  // the writes queued meanwhile go in one batch.
  void Hold();
  void Release();

  ManualClock& manualClock() { return clock_; }
  int refusals() const { return refusals_; }
  int stopRequests() const { return stopRequests_; }
  bool IsWaiting(const Connection& connection) const { return waiting_.count(connection.id()) > 0; }
  bool IsClosed(const Connection& connection) const { return closed_.count(connection.id()) > 0; }

  StorePool& pool() override { return pool_; }
  const ConnectionSettings& settings() const override { return settings_; }
  const Clock& clock() const override { return clock_; }
  void ToLoop(std::function<void()> work) override;
  void ToLoopLater(std::function<void()> work) override { ToLoop(std::move(work)); }
  void JobStarted() override;
  void FrameArrived(Connection& connection) override { waiting_.erase(connection.id()); }
  void PasswordRefused() override { ++refusals_; }
  void Closed(Connection& connection) override;
  void StopRequested() override { ++stopRequests_; }

 private:
  // Waits until the jobs queued so far on the pool have run.
  bool PoolDrained(std::chrono::steady_clock::time_point until);

  ConnectionSettings settings_;
  StorePool pool_;
  ManualClock clock_;
  std::mutex lock_;
  std::condition_variable reported_;
  std::deque<std::function<void()>> reports_;
  long jobsOut_ = 0;
  int refusals_ = 0;
  int stopRequests_ = 0;
  std::uint64_t nextId_ = 0;
  std::set<std::uint64_t> waiting_;
  std::set<std::uint64_t> closed_;
  std::set<std::shared_ptr<Connection>> open_;
  bool held_ = false;
  bool started_ = false;  // the pool's threads run
};

#endif  // RECDB_TESTS_SUPPORT_SERVING_HARNESS_H_
