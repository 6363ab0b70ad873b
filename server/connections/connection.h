// One client connection, driven by the event loop: one request frame in,
// one answer out, then the connection ends.
//
// Everything here runs on the loop's thread except the storage work, which
// goes to the store pool as a job; while the connection waits (for its
// frame, for a job, for its reader to drain) it holds no thread, and it
// holds a store session only while a select's snapshot must stay open.
//
//   frame      the whole frame must arrive within the frame time-out,
//              whatever the pace of its bytes; else it is dropped unanswered
//   refusal    a malformed frame is refused; a wrong password is refused
//              after a short delay, which costs a timer and no thread
//   work       the request runs on the pool; a select answers its status
//              and first records there
//   sending    the answer goes out as the client takes it: a select's
//              records are produced into two bounded buffers, one filled
//              while the other drains, so its memory stays bounded
//              whatever its size; a reader that takes no bytes for the
//              stall time-out is dropped and the snapshot released
//   closing    bytes the client sent after its frame are read and dropped
//              for a short while, so the close does not reset the
//              connection and take the answer with it
//
// The host (the server) keeps the list of open connections and the order
// in which they wait for their frames; it is told of each change.
#ifndef RECDB_SERVER_CONNECTIONS_CONNECTION_H_
#define RECDB_SERVER_CONNECTIONS_CONNECTION_H_

#include <asio.hpp>
#include <chrono>
#include <list>
#include <memory>
#include <string>

#include "protocol/request_frame.h"
#include "server/connections/store_pool/store_pool.h"
#include "server/defaults/server_defaults.h"
#include "server/requests/password_check.h"
#include "server/requests/request_handler.h"

struct ConnectionSettings {
  // The whole request frame must arrive within this.
  std::chrono::milliseconds frameTimeout{kDefaultTimeoutSeconds * 1000};
  // A reader that takes no answer bytes this long is dropped.
  std::chrono::milliseconds stallTimeout{kDefaultTimeoutSeconds * 1000};
  // How long the close reads what the client still sends.
  std::chrono::milliseconds lingerTime{kDefaultLingerMs};
  // Before a wrong password is answered.
  std::chrono::milliseconds refusalDelay{kPasswordRefusalDelayMs};
  PasswordCheck password;
};

class Connection;

class ConnectionHost {
 public:
  virtual ~ConnectionHost() = default;
  virtual StorePool& pool() = 0;
  virtual const ConnectionSettings& settings() const = 0;
  // The frame has arrived (or the connection ends): it no longer waits.
  virtual void FrameArrived(Connection& connection) = 0;
  virtual void PasswordRefused() = 0;
  // The socket is closed; called once.
  virtual void Closed(Connection& connection) = 0;
  // A closeserver request was accepted and answered.
  virtual void StopRequested() = 0;
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(asio::ip::tcp::socket socket, ConnectionHost& host);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Starts reading the frame; its time starts now.
  void Start();
  // Ends the connection at once, answered or not.
  void Drop();

  // The host's bookkeeping: where this connection stands in its lists.
  struct Links {
    std::list<Connection*>::iterator open;
    std::list<Connection*>::iterator waiting;
    bool isWaiting = false;
  };
  Links links;

 private:
  enum class Phase { kFrame, kRefusal, kWork, kSending, kClosing, kClosed };

  // The state of a streaming select; the stream reads through the session,
  // so it goes first.
  struct Records {
    std::unique_ptr<StoreSession> session;
    std::unique_ptr<SelectStream> stream;
    ~Records() { stream.reset(); }
  };

  void ReadFrame();
  void OnFrameBytes(const std::error_code& error, std::size_t size);
  void Dispatch();
  void RunRequest(ServerRequest request, StorePool::Work work);
  void OnRequestDone();
  void FillNext();
  void OnFilled();
  void Send(std::string answer);
  void WriteSome();
  void OnWritten(const std::error_code& error, std::size_t size);
  void SwapInFilled();
  void AnswerSent();
  void DrainAndClose();
  void DrainSome();
  void Close();
  void ReleaseRecords();

  void SetDeadline(std::chrono::steady_clock::duration span);
  void ArmTimer();
  void OnTimer(const std::error_code& error);

  asio::ip::tcp::socket socket_;
  asio::steady_timer timer_;
  ConnectionHost& host_;
  Phase phase_ = Phase::kFrame;
  std::chrono::steady_clock::time_point deadline_;

  RequestFrameDecoder decoder_;
  char in_[1024];

  // Written by a pool job only while one is outstanding; read here after
  // it has reported back.
  std::string front_;  // being sent
  std::string back_;   // being filled
  std::shared_ptr<Records> records_;
  RequestOutcome outcome_ = RequestOutcome::kDone;
  bool lastFill_ = false;  // the fill just done reached the end of the records

  bool jobRunning_ = false;
  bool writing_ = false;
  bool recordsEnded_ = true;
  std::size_t sent_ = 0;
};

#endif  // RECDB_SERVER_CONNECTIONS_CONNECTION_H_
