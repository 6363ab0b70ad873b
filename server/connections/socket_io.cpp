#include "socket_io.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

int Deadline::RemainingMs() const {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

namespace {

// True when `events` became ready within `timeoutMs`.
bool WaitFor(int fd, short events, int timeoutMs) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int ready = poll(&p, 1, timeoutMs);
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

}  // namespace

long ReadBefore(int fd, char* buffer, std::size_t capacity, const Deadline& deadline) {
  // Try first and wait only when nothing is there yet: the bytes of a
  // request often arrive together with the connection.
  for (;;) {
    const ssize_t got = recv(fd, buffer, capacity, MSG_DONTWAIT);
    if (got >= 0) return static_cast<long>(got);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    const int left = deadline.RemainingMs();
    if (left == 0 || !WaitFor(fd, POLLIN, left)) return -1;
  }
}

bool WriteAll(int fd, const char* data, std::size_t size, int stallMs) {
  while (size > 0) {
    const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      data += sent;
      size -= static_cast<std::size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    if (!WaitFor(fd, POLLOUT, stallMs)) return false;
  }
  return true;
}

void CloseGently(int fd, int lingerMs) {
  // Closing with unread bytes would reset the connection and could take
  // the answer with it; with none waiting, a plain close ends it cleanly.
  char sink[4096];
  const ssize_t waiting = recv(fd, sink, sizeof sink, MSG_DONTWAIT | MSG_PEEK);
  if (waiting > 0 && shutdown(fd, SHUT_WR) == 0) {
    const Deadline deadline{std::chrono::milliseconds(lingerMs)};
    for (int rounds = 0; rounds < 64; ++rounds) {
      if (ReadBefore(fd, sink, sizeof sink, deadline) <= 0) break;
    }
  }
  close(fd);
}
