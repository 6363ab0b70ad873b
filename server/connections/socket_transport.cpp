/*
 * Maps non-blocking send and recv onto the Transport outcomes. The socket is registered with the
 * asio loop lazily, the first time the connection asks to wait; from then on the stream_descriptor
 * owns closing it.
 */
#include "server/connections/socket_transport.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace {

// A positive return gives kDone with count set, and 0 gives kEnded. A -1 gives kWouldBlock on
// EAGAIN or EWOULDBLOCK and kFailed otherwise; count is 0 in every case but kDone. errno must
// still be the call's own.
Transport::Io Outcome(ssize_t done, std::size_t& count) {
  if (done > 0) {
    count = static_cast<std::size_t>(done);
    return Transport::Io::kDone;
  }
  count = 0;
  if (done == 0) return Transport::Io::kEnded;
  return errno == EAGAIN || errno == EWOULDBLOCK ? Transport::Io::kWouldBlock : Transport::Io::kFailed;
}

}  // namespace

Transport::Io SocketTransport::Read(char* data, std::size_t size, std::size_t& count) {
  if (fd_ < 0) return Io::kFailed;
  ssize_t done = 0;
  // Retried on EINTR, so a signal never surfaces as a failure.
  do {
    done = ::recv(fd_, data, size, MSG_DONTWAIT);
  } while (done < 0 && errno == EINTR);
  return Outcome(done, count);
}

Transport::Io SocketTransport::Write(const char* data, std::size_t size, std::size_t& count) {
  if (fd_ < 0) return Io::kFailed;
  if (size == 0) {
    count = 0;
    return Io::kDone;
  }
  ssize_t done = 0;
  do {
    done = ::send(fd_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
  } while (done < 0 && errno == EINTR);
  // A write never ends the stream: zero bytes taken means try later.
  const Io io = Outcome(done, count);
  return io == Io::kEnded ? Io::kWouldBlock : io;
}

void SocketTransport::Wait(asio::posix::stream_descriptor::wait_type type, Ready ready) {
  if (fd_ < 0) return;
  // Created once and reused for every later wait; from here on Unwatched reports false.
  if (watched_ == nullptr) watched_ = std::make_unique<asio::posix::stream_descriptor>(loop_, fd_);
  watched_->async_wait(type, [ready = std::move(ready)](const std::error_code& error) {
    // Cancelled by Close: the connection has ended and hears nothing more.
    if (error != asio::error::operation_aborted) ready();
  });
}

void SocketTransport::ShutdownSend() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

void SocketTransport::Close() {
  if (fd_ < 0) return;
  if (watched_ != nullptr) {
    std::error_code ignored;
    watched_->close(ignored);  // cancels the waits and closes the socket
    watched_.reset();
  } else {
    ::close(fd_);
  }
  // Marked closed, so every later call returns at once or with kFailed, and the destructor's Close
  // does nothing.
  fd_ = -1;
}
