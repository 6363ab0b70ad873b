// The running server: a fixed pool of worker threads around one listening
// socket.
//
// Each worker accepts a connection, serves it to the end and accepts the
// next, using its own store session. The pool size caps how many clients
// are served at once; further ones wait in the listen queue, and the read
// time-out keeps a silent client from holding a worker for long.
//
// The server stops when a closeserver request has been answered, or on
// SIGINT or SIGTERM: it stops accepting, lets the workers finish the
// connections they hold, and closes the store.
#ifndef RECDB_SERVER_DATABASE_SERVER_H_
#define RECDB_SERVER_DATABASE_SERVER_H_

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "connection_handler.h"
#include "password_check.h"
#include "server_defaults.h"
#include "store_session.h"
#include "wire_format.h"

struct ServerSettings {
  int port = kServerPort;
  int workers = kDefaultWorkers;
  ConnectionLimits limits;
  PasswordCheck password;
};

class DatabaseServer {
 public:
  DatabaseServer(StoreFactory& store, ServerSettings settings);
  ~DatabaseServer();
  DatabaseServer(const DatabaseServer&) = delete;
  DatabaseServer& operator=(const DatabaseServer&) = delete;

  // Opens the store sessions and the listening socket; false with the
  // reason in `error`. Blocks SIGINT and SIGTERM in the calling thread
  // (and so in the workers), which the server then reads itself.
  bool Start(std::string& error);
  // Serves until a stop; returns when every worker has ended, with the
  // cause of the stop ("a closeserver request", "SIGTERM", "SIGINT").
  std::string Run();
  // Where the server listens, as bound ("127.0.0.1:5555"); once started.
  std::string Address() const;

 private:
  void Work(StoreSession& session);
  void RequestStop();

  StoreFactory& store_;
  ServerSettings settings_;
  std::vector<std::unique_ptr<StoreSession>> sessions_;
  int listenFd_ = -1;
  int stopFd_ = -1;    // eventfd: a worker asks for the stop
  int signalFd_ = -1;  // SIGINT, SIGTERM
  std::atomic<bool> stopping_{false};
};

#endif  // RECDB_SERVER_DATABASE_SERVER_H_
