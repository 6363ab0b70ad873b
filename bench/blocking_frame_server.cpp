// A server that only reads each request frame and answers status 0, with a
// blocking thread per connection: the plainest way to serve a connection
// per request, against which the benchmark holds dbserver's own path.
//
// usage: blocking_frame_server   (listens on 127.0.0.1:5555 until killed)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "protocol/request_frame.h"
#include "protocol/wire_format.h"

namespace {

void Serve(int fd) {
  RequestFrameDecoder decoder;
  char in[1024];
  while (decoder.state() == RequestFrameDecoder::State::kNeedMore) {
    const ssize_t got = ::recv(fd, in, sizeof in, 0);
    if (got <= 0) break;
    decoder.Feed(in, static_cast<std::size_t>(got));
  }
  if (decoder.state() != RequestFrameDecoder::State::kNeedMore) {
    const char ok = static_cast<char>(kStatusOk);
    (void)::send(fd, &ok, 1, MSG_NOSIGNAL);
  }
  ::close(fd);
}

}  // namespace

int main() {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kServerPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 1024) != 0) {
    std::perror("blocking_frame_server");
    return 1;
  }
  for (;;) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::thread(Serve, fd).detach();
  }
}
