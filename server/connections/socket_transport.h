// A connection's transport over an accepted, non-blocking TCP socket.
//
// Reads and writes are plain system calls that never wait. The socket is
// handed to the event loop only when the connection must wait for it, so
// a request whose frame is there at once and whose answer the socket
// takes at once costs no event-loop registration at all.
#ifndef RECDB_SERVER_CONNECTIONS_SOCKET_TRANSPORT_H_
#define RECDB_SERVER_CONNECTIONS_SOCKET_TRANSPORT_H_

#include <asio.hpp>
#include <memory>

#include "server/connections/transport.h"

class SocketTransport : public Transport {
 public:
  // Takes `fd`, which must be non-blocking.
  SocketTransport(asio::io_context& loop, int fd) : loop_(loop), fd_(fd) {}
  ~SocketTransport() override { Close(); }
  SocketTransport(const SocketTransport&) = delete;
  SocketTransport& operator=(const SocketTransport&) = delete;

  Io Read(char* data, std::size_t size, std::size_t& count) override;
  Io Write(const char* data, std::size_t size, std::size_t& count) override;
  void WaitReadable(Ready ready) override { Wait(asio::posix::stream_descriptor::wait_read, std::move(ready)); }
  void WaitWritable(Ready ready) override { Wait(asio::posix::stream_descriptor::wait_write, std::move(ready)); }
  void ShutdownSend() override;
  void Close() override;
  bool Unwatched() const override { return watched_ == nullptr; }

 private:
  void Wait(asio::posix::stream_descriptor::wait_type type, Ready ready);

  asio::io_context& loop_;
  int fd_;
  std::unique_ptr<asio::posix::stream_descriptor> watched_;  // once the loop watches the socket
};

#endif  // RECDB_SERVER_CONNECTIONS_SOCKET_TRANSPORT_H_
