// One client connection: one request frame in, one answer out, then the
// connection ends.
//
// Everything here runs on the loop's thread except the storage work, which
// goes to the store pool; while the connection waits (for its frame, for
// the store, for its reader to drain) it holds no thread, and it holds a
// store session only while a select's snapshot must stay open. Time is
// read from the host's clock and checked when the host calls Tick, so no
// timer is armed per request.
//
//   frame      the whole frame must arrive within the frame time-out,
//              whatever the pace of its bytes; else it is dropped unanswered
//   refusal    a malformed frame or request is refused at once; a wrong
//              password is refused after a short delay, which costs no
//              thread
//   work       a write joins the store pool's next batch, a read runs on
//              a storage thread; a select answers its status and first
//              records there. A short answer that the socket takes at
//              once is written, and the connection closed, right there:
//              the loop is not woken for it, and learns of the close at
//              its next turn
//   sending    the answer goes out as the client takes it (see
//              answer_buffers.h); a reader that takes no bytes for the
//              stall time-out is dropped and the snapshot released
//   closing    bytes the client sent after its frame are read and dropped
//              for a short while, so the close does not reset the
//              connection and take the answer with it
//
// The host (the server) keeps the open connections and the order in which
// they wait for their frames; it is told of each change.
#ifndef RECDB_SERVER_CONNECTIONS_CONNECTION_H_
#define RECDB_SERVER_CONNECTIONS_CONNECTION_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "protocol/request_frame.h"
#include "server/connections/answer_buffers.h"
#include "server/connections/store_pool/store_pool.h"
#include "server/connections/transport.h"
#include "server/defaults/server_defaults.h"
#include "server/requests/parsed_request.h"
#include "server/requests/password_check.h"
#include "server/requests/select_stream.h"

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
  virtual const Clock& clock() const = 0;
  // Called from a storage thread: runs `work` on the loop's thread soon.
  // Every storage job a connection starts reports back through this once.
  virtual void ToLoop(std::function<void()> work) = 0;
  // The same without waking the loop: `work` runs with the next report
  // or clock tick. For a connection a storage thread has already ended.
  virtual void ToLoopLater(std::function<void()> work) = 0;
  // A storage job started; it reports back through ToLoop or ToLoopLater.
  virtual void JobStarted() = 0;
  // The frame has arrived (or the connection ends): it no longer waits.
  virtual void FrameArrived(Connection& connection) = 0;
  virtual void PasswordRefused() = 0;
  // The transport is closed; called once.
  virtual void Closed(Connection& connection) = 0;
  // A closeserver request was accepted and answered.
  virtual void StopRequested() = 0;
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  enum class Phase { kFrame, kRefusal, kWork, kSending, kClosing, kClosed };

  Connection(std::unique_ptr<Transport> transport, ConnectionHost& host, std::uint64_t id);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Starts reading the frame; its time starts now.
  void Start();
  // Acts on a deadline that has passed.
  void Tick();
  // Ends the connection at once, answered or not.
  void Drop();

  Phase phase() const { return phase_; }
  // Given by the host; it orders the connections by their arrival.
  std::uint64_t id() const { return id_; }

 private:
  // The state of a streaming select; the stream reads through the session,
  // so it goes first.
  struct Records {
    std::unique_ptr<StoreSession> session;
    std::unique_ptr<SelectStream> stream;
    ~Records() { stream.reset(); }
  };

  void ReadFrame();
  void Dispatch();
  void StartWrite(WriteOp op);
  // On a storage thread: sends a short answer and closes, when the socket
  // takes it all at once; else hands the answer to the loop.
  void FinishFromStorage(std::string answer);
  void OnShortAnswer(std::string answer);
  void FinishedOnStorage();
  void StartRead(ParsedRequest request);
  void OnRead(std::string first, std::shared_ptr<Records> records, bool more);
  void StartFill();
  void OnFilled(bool last);
  void Answer(std::string first, bool more = false);
  void Pump();
  void AnswerSent();
  void DrainAndClose();
  void Linger();
  void DrainSome();
  void Close();
  void ReleaseRecords();
  void SetDeadline(std::chrono::milliseconds span);

  std::unique_ptr<Transport> transport_;
  ConnectionHost& host_;
  const std::uint64_t id_;
  Phase phase_ = Phase::kFrame;
  Clock::TimePoint deadline_;

  RequestFrameDecoder decoder_;
  char in_[1024];
  bool stopServer_ = false;  // closeserver: the server stops once answered

  AnswerBuffers buffers_;
  // Set when the first records are read; a fill job uses it while it runs.
  std::shared_ptr<Records> records_;
  bool jobRunning_ = false;
  bool waitingToWrite_ = false;  // the reader has not taken the last bytes yet

  // Who may touch the transport while a job runs: the loop closing the
  // connection and the job finishing it may meet, and only one wins.
  enum Owner : int { kLoopOwns, kJobMayFinish, kJobFinishing };
  std::atomic<int> owner_{kLoopOwns};
};

#endif  // RECDB_SERVER_CONNECTIONS_CONNECTION_H_
