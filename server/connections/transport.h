// What a connection needs of its socket, and of time: a seam, so the
// connection's cases (time-outs, slow readers, a close while a job runs)
// can be driven by a test with a scripted transport and a manual clock.
//
// Reads and writes never wait: they take what the socket has or takes now
// and say when it had nothing. The connection then asks to be told once
// the socket is ready; the call comes later, on the loop's thread. After
// Close no readiness is ever reported.
#ifndef RECDB_SERVER_CONNECTIONS_TRANSPORT_H_
#define RECDB_SERVER_CONNECTIONS_TRANSPORT_H_

#include <chrono>
#include <cstddef>
#include <functional>

class Transport {
 public:
  enum class Io {
    kDone,        // some bytes went (the count says how many)
    kWouldBlock,  // nothing now: wait for readiness
    kEnded,       // the peer ended its side (reads only)
    kFailed,      // the connection is broken
  };
  using Ready = std::function<void()>;

  virtual ~Transport() = default;
  virtual Io Read(char* data, std::size_t size, std::size_t& count) = 0;
  virtual Io Write(const char* data, std::size_t size, std::size_t& count) = 0;
  // `ready` runs once, when a read (a write) may make progress or fail.
  virtual void WaitReadable(Ready ready) = 0;
  virtual void WaitWritable(Ready ready) = 0;
  // No more bytes go out; the peer sees the end of the answer.
  virtual void ShutdownSend() = 0;
  virtual void Close() = 0;
  // True while no readiness has ever been asked for: then a storage
  // thread may write, read and close it while the loop leaves it alone.
  virtual bool Unwatched() const = 0;
};

class Clock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual TimePoint Now() const = 0;
};

class SteadyClock : public Clock {
 public:
  TimePoint Now() const override { return std::chrono::steady_clock::now(); }
};

#endif  // RECDB_SERVER_CONNECTIONS_TRANSPORT_H_
