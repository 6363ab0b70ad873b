/*
 * A Unix-socket proxy in front of a PostgreSQL server's socket folder that relays traffic both
 * ways and can break one connection at a simple-query COMMIT. The constructor makes a temporary
 * folder holding a socket with the server's socket name and starts an accept thread. Each accepted
 * client gets a pump thread with its own upstream connection. Pumps cut client bytes into whole
 * protocol messages for Forward, which takes the armed cut once and then forwards, forwards and
 * waits for the answer, or drops the connection; server bytes go straight back. stopping_ ends
 * every loop within one 50 ms poll, and the destructor joins the threads before removing the
 * socket and folder.
 */
#include "tests/server/pg_cut_proxy.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

// libpq looks for a server's socket as folder/.s.PGSQL.<port>, so with port 5432 a client given
// the proxy's folder reaches this socket.
constexpr const char* kSocketName = "/.s.PGSQL.5432";

bool FillAddress(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  // sun_path must hold the path and its terminating NUL, so a path as long as the array is refused
  // rather than cut short.
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool SendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL makes a closed peer give an error instead of a SIGPIPE that would end the test
    // process; partial sends loop until all bytes are out.
    const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

// Waits (bounded) for the first bytes of the server's answer.
bool AwaitAnswer(int server) {
  pollfd ready = {server, POLLIN, 0};
  char byte;
  // MSG_PEEK leaves the byte for the pump; seeing it shows the server has handled COMMIT before
  // the connection is dropped.
  return poll(&ready, 1, 10000) == 1 && recv(server, &byte, 1, MSG_PEEK) == 1;
}

}  // namespace

PgCutProxy::PgCutProxy(const std::string& upstreamFolder) : upstream_(upstreamFolder + kSocketName) {
  char pattern[] = "/tmp/recdb-cut-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return;
  folder_ = pattern;
  sockaddr_un address;
  if (!FillAddress(folder_ + kSocketName, address)) return;
  listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // On failure no accept thread starts, but folder_ is already set, so the destructor still
  // removes the folder.
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 16) != 0) {
    close(listener_);
    listener_ = -1;
    return;
  }
  acceptor_ = std::thread([this] { Accept(); });
}

PgCutProxy::~PgCutProxy() {
  // Both loops poll with a 50 ms timeout and check this flag each time, so the joins below end
  // within about that long.
  stopping_ = true;
  if (acceptor_.joinable()) acceptor_.join();
  {
    std::lock_guard<std::mutex> hold(lock_);
    // The accept thread is already joined, so pumps_ no longer grows while it is walked.
    for (std::thread& pump : pumps_) pump.join();
  }
  if (listener_ >= 0) close(listener_);
  if (!folder_.empty()) {
    unlink((folder_ + kSocketName).c_str());
    rmdir(folder_.c_str());
  }
}

void PgCutProxy::Accept() {
  while (!stopping_) {
    pollfd ready = {listener_, POLLIN, 0};
    if (poll(&ready, 1, 50) != 1) continue;
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    sockaddr_un address;
    FillAddress(upstream_, address);
    const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A client whose upstream connection fails is closed at once, which it sees as a refused
    // server.
    if (server < 0 || connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      if (server >= 0) close(server);
      close(client);
      continue;
    }
    std::lock_guard<std::mutex> hold(lock_);
    pumps_.emplace_back([this, client, server] { Pump(client, server); });
  }
}

// Client bytes are handed on one whole message at a time, so a COMMIT can
// be caught; the first message (start-up) has no type byte.
void PgCutProxy::Pump(int client, int server) {
  std::string pending;
  bool started = false;
  char buffer[16384];
  bool open = true;
  while (open && !stopping_) {
    pollfd ready[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    if (poll(ready, 2, 50) <= 0) continue;
    // Server bytes are relayed unparsed, in whatever pieces recv returns.
    if (ready[1].revents != 0) {
      const ssize_t got = recv(server, buffer, sizeof buffer, 0);
      open = got > 0 && SendAll(client, buffer, static_cast<std::size_t>(got));
    }
    if (!open || ready[0].revents == 0) continue;
    const ssize_t got = recv(client, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(got));
    for (;;) {
      // The length field counts itself but not the type byte, so a simple COMMIT query, with
      // length 11, takes 1 + 11 = 12 bytes.
      const std::size_t head = started ? 1 : 0;
      if (pending.size() < head + 4) break;
      std::uint32_t length = 0;
      std::memcpy(&length, pending.data() + head, 4);
      const std::size_t size = head + ntohl(length);
      if (pending.size() < size) break;
      open = Forward(pending.substr(0, size), client, server);
      pending.erase(0, size);
      started = true;
      if (!open) break;
    }
  }
  close(client);
  close(server);
}

bool PgCutProxy::Forward(const std::string& message, int client, int server) {
  // Matches only the simple-query COMMIT byte for byte: 11 = 4 length bytes + 6 letters + NUL.
  static const std::string commit = std::string("Q") + '\0' + '\0' + '\0' + '\x0b' + "COMMIT" + '\0';
  // exchange takes the armed cut and disarms it, so only the first matching COMMIT, on any
  // connection, is cut.
  const Cut cut = message == commit ? cut_.exchange(Cut::kNone) : Cut::kNone;
  if (cut == Cut::kNone) return SendAll(server, message.data(), message.size());
  // With kBeforeCommit the message is never sent, so the server never sees the COMMIT.
  if (cut == Cut::kAfterCommit) {
    SendAll(server, message.data(), message.size());
    AwaitAnswer(server);
  }
  // Gone from the file system, the proxy refuses as a stopped server does:
  // libpq then tries the next host it was given.
  if (refuseAfter_) unlink((folder_ + kSocketName).c_str());
  cutDone_ = true;
  (void)client;
  // false makes Pump close both sockets, so the client loses the connection with no answer.
  return false;
}
