#include "DBclient/connection.h"

#include <arpa/inet.h>
#include <sys/time.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

#include "DBclient/exchange_settings.h"
#include "DBclient/interrupt.h"
#include "DBclient/result_codes.h"
#include "DBclient/session_credentials.h"
#include "protocol/wire_format.h"

namespace {

// A blocking call that gave up after the socket's time-out says so with
// EAGAIN (EINPROGRESS for connect).
bool TimedOut(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINPROGRESS; }

// Bounds every wait on the socket, so a server that accepts and then stays
// silent cannot hold the client for ever. A signal (Ctrl-C) still ends a
// wait at once.
void LimitWaits(int fd, int seconds) {
  if (seconds <= 0) return;
  timeval limit{};
  limit.tv_sec = seconds;
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

}  // namespace

int SetConnection(int& fd) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kServerPort);
  if (inet_pton(AF_INET, kServerHost, &address.sin_addr) != 1) return kResolveFailed;

  fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kNoSocket;
  LimitWaits(fd, SessionExchangeSettings().answerTimeoutSeconds);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    NoteExchangeTrouble(TimedOut(errno) ? ExchangeTrouble::kTimedOut : ExchangeTrouble::kNoServer);
    CloseConnection(fd);
    return kConnectFailed;
  }
  return kExchangeOk;
}

int CloseConnection(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
  return 0;
}

int SendPsswrd(int& fd) {
  const std::string_view password = CurrentCredentials().password;
  std::string lengthBytes;
  AppendInt32(lengthBytes, static_cast<std::int32_t>(password.size()));
  if (!WriteAll(fd, lengthBytes.data(), lengthBytes.size()) || !WriteAll(fd, password.data(), password.size())) {
    CloseConnection(fd);
    return kWriteFailed;
  }
  return kExchangeOk;
}

bool WriteAll(int fd, const void* data, std::size_t size) {
  const char* next = static_cast<const char*>(data);
  while (size > 0) {
    // MSG_NOSIGNAL: a peer that has gone yields an error, not the
    // broken-pipe signal that would end the client.
    if (InterruptRequested()) return false;
    const ssize_t sent = send(fd, next, size, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;  // the check above ends a Ctrl-C'd request
      if (TimedOut(errno)) NoteExchangeTrouble(ExchangeTrouble::kTimedOut);
      return false;
    }
    next += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

long ReadSome(int fd, void* data, std::size_t size) {
  for (;;) {
    // A Ctrl-C on the terminal wakes a wait on a silent server with EINTR.
    if (InterruptRequested()) return -1;
    const ssize_t got = recv(fd, data, size, 0);
    if (got >= 0) return static_cast<long>(got);
    if (errno == EINTR) continue;
    if (TimedOut(errno)) NoteExchangeTrouble(ExchangeTrouble::kTimedOut);
    return -1;
  }
}
