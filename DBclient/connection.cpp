#include "DBclient/connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

#include "DBclient/interrupt.h"
#include "DBclient/result_codes.h"
#include "DBclient/session_credentials.h"
#include "protocol/wire_format.h"

int SetConnection(int& fd) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kServerPort);
  if (inet_pton(AF_INET, kServerHost, &address.sin_addr) != 1) return kResolveFailed;

  fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kNoSocket;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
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
    if (errno != EINTR) return -1;
  }
}
