/*
 * Opens the server's listening TCP socket on the IPv4 loopback address, and reads back, as text,
 * the address a socket is bound to. ListenOnLoopback yields the descriptor or -1 with a message.
 * With port 0 the kernel picks a free port, and BoundAddress is how it is learned.
 */
#include "server/connections/listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "protocol/wire_format.h"

int ListenOnLoopback(int port, std::string& error) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::string("cannot create a socket: ") + std::strerror(errno);
    return -1;
  }
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Either failure lands here, and errno is from whichever call failed. The socket is closed so
  // the descriptor does not leak.
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(fd, SOMAXCONN) != 0) {
    error = std::string("cannot listen on ") + kServerHost + ":" + std::to_string(port) + ": " + std::strerror(errno);
    close(fd);
    return -1;
  }
  return fd;
}

std::string BoundAddress(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  char host[INET_ADDRSTRLEN];
  // A failed lookup, a socket that is not IPv4 or a failed conversion all give the empty string
  // rather than a partial address.
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.sin_family != AF_INET ||
      inet_ntop(AF_INET, &address.sin_addr, host, sizeof host) == nullptr) {
    return "";
  }
  return std::string(host) + ":" + std::to_string(ntohs(address.sin_port));
}
