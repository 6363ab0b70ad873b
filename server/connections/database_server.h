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
// The server stops when a closeserver request has been answered, or on
// SIGINT or SIGTERM: it stops accepting, lets the connections it holds
// finish for at most the frame time-out, drops what is left, and lets the
// pool finish its jobs; the caller then closes the store.
#ifndef RECDB_SERVER_CONNECTIONS_DATABASE_SERVER_H_
#define RECDB_SERVER_CONNECTIONS_DATABASE_SERVER_H_

#include <asio.hpp>
#include <list>
#include <memory>
#include <string>

#include "protocol/wire_format.h"
#include "server/connections/connection.h"
#include "server/connections/store_pool/store_pool.h"
#include "server/defaults/server_defaults.h"
#include "server/log/event_tally.h"
#include "server/store/store_session.h"

struct ServerSettings {
  int port = kServerPort;
  int workers = kDefaultWorkers;  // threads (and idle store sessions) of the store pool
  // Open client connections at once; the server's start derives it from
  // the descriptor limit (descriptor_budget.h).
  int maxConnections = kMaxConnectionsLimit;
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
  void FrameArrived(Connection& connection) override;
  void PasswordRefused() override;
  void Closed(Connection& connection) override;
  void StopRequested() override;

  void Accept();
  void OnAccepted(const std::error_code& error, asio::ip::tcp::socket socket);
  void MakeRoom();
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
  EventTally refusals_;

  std::list<Connection*> open_;     // every open connection
  std::list<Connection*> waiting_;  // those still waiting for their frame, oldest first
  bool accepting_ = false;          // an accept is outstanding
  bool stopping_ = false;
  std::string stopCause_;
  std::string address_;
};

#endif  // RECDB_SERVER_CONNECTIONS_DATABASE_SERVER_H_
