// The running server: one event loop around the listening socket, and a
// small pool of threads for the storage work.
//
// The loop accepts connections, reads their frames, keeps their timers,
// sends their answers and takes the stop signals, all on the thread that
// calls Run; a connection that only waits costs no thread. The storage
// work of each request goes to the store pool.
//
// Open connections are capped. When the cap is reached, the connection
// that has waited longest for its frame is dropped to make room, so idle
// connections can never lock out a new client; when none waits for its
// frame, accepting pauses until one ends.
//
// Time-outs are kept by one clock tick for all connections, so a request
// arms no timer of its own; storage threads report back through one queue
// that wakes the loop once for however many results it holds.
//
// The server stops when a closeserver request has been answered, or on
// SIGINT or SIGTERM: it stops accepting, lets the connections it holds
// finish for at most the frame time-out, drops what is left, and lets the
// pool finish its jobs; the caller then closes the store.
#ifndef RECDB_SERVER_CONNECTIONS_DATABASE_SERVER_H_
#define RECDB_SERVER_CONNECTIONS_DATABASE_SERVER_H_

#include <asio.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "protocol/wire_format.h"
#include "server/connections/connection.h"
#include "server/connections/store_pool/store_pool.h"
#include "server/connections/transport.h"
#include "server/defaults/server_defaults.h"
#include "server/log/event_tally.h"
#include "server/store/store_session.h"

struct ServerSettings {
  int port = kServerPort;
  int workers = kDefaultWorkers;  // threads (and idle store sessions) of the store pool
  // Open client connections at once; the server's start derives it from
  // the descriptor limit (descriptor_budget.h).
  int maxConnections = kMaxConnectionsLimit;
  // How often the connections' deadlines are checked.
  std::chrono::milliseconds tick{kClockTickMs};
  ConnectionSettings connection;
};

class DatabaseServer : private ConnectionHost {
 public:
  DatabaseServer(StoreFactory& store, ServerSettings settings);
  ~DatabaseServer() override;
  DatabaseServer(const DatabaseServer&) = delete;
  DatabaseServer& operator=(const DatabaseServer&) = delete;

  // Opens the store pool and the listening socket; false with the reason
  // in `error`.
  bool Start(std::string& error);
  // Serves until a stop; returns when every connection and job has
  // ended, with the cause of the stop ("a closeserver request", "SIGTERM", "SIGINT").
  std::string Run();
  // Where the server listens, as bound ("127.0.0.1:5555"); once started.
  std::string Address() const;

 private:
  StorePool& pool() override { return pool_; }
  const ConnectionSettings& settings() const override { return settings_.connection; }
  const Clock& clock() const override { return clock_; }
  void ToLoop(std::function<void()> work) override;
  void ToLoopLater(std::function<void()> work) override;
  void JobStarted() override;
  void FrameArrived(Connection& connection) override;
  void PasswordRefused() override;
  void Closed(Connection& connection) override;
  void StopRequested() override;

  void Accept();
  void AcceptReady();
  void Open(int fd);
  bool AtCap() const;
  void MakeRoom();
  void RunReported();
  void Tick();
  void ArmTick();
  void EndWhenIdle();
  void ReportRefusals();
  void Stop(const std::string& cause);

  ServerSettings settings_;
  asio::io_context loop_;
  StorePool pool_;
  asio::ip::tcp::acceptor acceptor_;
  asio::signal_set stopSignals_;
  asio::steady_timer acceptRetry_;
  asio::steady_timer graceTimer_;
  asio::steady_timer refusalReport_;
  asio::steady_timer tickTimer_;
  EventTally refusals_;
  SteadyClock clock_;
  // Keeps the loop running while jobs are out or connections open.
  std::unique_ptr<asio::executor_work_guard<asio::io_context::executor_type>> busy_;

  std::map<std::uint64_t, std::shared_ptr<Connection>> open_;  // every open connection, by id
  std::set<std::uint64_t> waiting_;  // those still waiting for their frame, oldest first
  std::uint64_t nextId_ = 0;
  bool accepting_ = false;           // the loop watches the listening socket
  bool ticking_ = false;
  long jobsOut_ = 0;                 // storage jobs not yet reported back

  std::mutex reportLock_;
  std::vector<std::function<void()>> reported_;  // from the storage threads
  bool reportPosted_ = false;                    // the loop will run them soon
  bool stopping_ = false;
  std::string stopCause_;
  std::string address_;
};

#endif  // RECDB_SERVER_CONNECTIONS_DATABASE_SERVER_H_
