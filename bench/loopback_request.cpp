/*
 * Each call opens its own TCP connection to port 5555 on the loopback address. SendRequest builds
 * on ConnectToServer: it writes one whole frame, waits for a single status byte, and closes the
 * socket whatever the outcome.
 */
#include "bench/loopback_request.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

int ConnectToServer(int timeoutSeconds) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  timeval limit{timeoutSeconds, 0};
  // The receive time-out bounds the recv in SendRequest, so a server that never answers yields -1
  // after timeoutSeconds instead of blocking.
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(5555);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int SendRequest(const std::string& frame, int timeoutSeconds) {
  const int fd = ConnectToServer(timeoutSeconds);
  if (fd < 0) return -1;
  unsigned char byte = 0;
  int status = -1;
  // MSG_NOSIGNAL turns a peer that closed into a failed send rather than SIGPIPE; a short send
  // counts as failure and is not retried.
  if (send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size()) &&
      recv(fd, &byte, 1, 0) == 1) {
    status = byte;
  }
  close(fd);
  return status;
}
