/*
 * Serves connections one at a time on a single background thread. Run polls the listening socket;
 * Serve reads one request frame through a Reader, takes the next scripted answer, records the
 * frame, then answers, drains and closes. The test thread and the server thread share the script,
 * the frames and the closed count under one mutex, and each change is signalled on the condition
 * variable that Frames and WaitUntilClosed wait on. The stop flag is checked at every poll slice
 * of the accept loop and of each read.
 */
#include "tests/support/scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "protocol/wire_format.h"

namespace {

using Clock = std::chrono::steady_clock;

// Bounds the frame read, and again the drain after the answer, since Drain starts a new deadline.
constexpr auto kConnectionTimeLimit = std::chrono::seconds(5);
constexpr auto kCallerWait = std::chrono::seconds(5);
constexpr auto kBindWait = std::chrono::seconds(10);
constexpr int kPollSliceMs = 50;
// A length field above this, or a negative one, ends the frame read, instead of waiting for that
// many bytes.
constexpr std::size_t kMaxPasswordBytes = 64 * 1024;
constexpr std::size_t kMaxRequestBytes = 4096;
constexpr auto kPieceDelay = std::chrono::microseconds(300);

int Listen() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("scripted server: no socket");
  const int on = 1;
  // Lets a bind succeed while old connections on the port are still in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kServerPort);
  inet_pton(AF_INET, kServerHost, &address.sin_addr);
  // Another test program may still be letting the port go.
  const auto giveUp = Clock::now() + kBindWait;
  while (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // Only "address in use" is retried, every 100 ms up to kBindWait; any other bind error throws
    // at once.
    if (errno != EADDRINUSE || Clock::now() > giveUp) {
      close(fd);
      throw std::runtime_error(std::string("scripted server: cannot bind: ") + std::strerror(errno));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Clients that connect while another is being served wait in this backlog.
  if (listen(fd, 64) != 0) {
    close(fd);
    throw std::runtime_error("scripted server: cannot listen");
  }
  return fd;
}

// Reads from one connection with a deadline; gives up when the server stops.
class Reader {
 public:
  Reader(int fd, const std::atomic<bool>& stop) : fd_(fd), stop_(stop), deadline_(Clock::now() + kConnectionTimeLimit) {}

  // Exactly `size` bytes, or false at the end, an error or the deadline.
  bool Take(std::size_t size, std::string& out) {
    // Surplus bytes stay in pending_ for the next Take.
    while (pending_.size() < size) {
      if (!Fill()) return false;
    }
    out.assign(pending_, 0, size);
    pending_.erase(0, size);
    return true;
  }

  // Bytes up to a zero byte (not kept); false when none came within `limit`.
  bool TakeText(std::size_t limit, std::string& out) {
    for (;;) {
      const std::size_t zero = pending_.find('\0');
      // A zero found exactly at position limit is still accepted, so up to limit text bytes plus
      // the terminator pass.
      if (zero != std::string::npos && zero <= limit) {
        out.assign(pending_, 0, zero);
        pending_.erase(0, zero + 1);
        return true;
      }
      if (pending_.size() > limit || !Fill()) {
        // On failure, out keeps what arrived, up to limit bytes, so the frame records the partial
        // request.
        out.assign(pending_, 0, std::min(pending_.size(), limit));
        return false;
      }
    }
  }

  // Reads until the peer closes (or the deadline), discarding the bytes.
  void Drain() {
    deadline_ = Clock::now() + kConnectionTimeLimit;
    while (Fill()) pending_.clear();
  }

 private:
  bool Fill() {
    // Returns true after appending one chunk. It returns false on the peer's close (recv gives 0),
    // on an error, at the deadline or on stop. Poll time-outs and EINTR loop, rechecking stop and
    // the deadline.
    while (!stop_ && Clock::now() < deadline_) {
      pollfd p{fd_, POLLIN, 0};
      const int ready = poll(&p, 1, kPollSliceMs);
      if (ready < 0 && errno != EINTR) return false;
      if (ready <= 0) continue;
      char chunk[4096];
      const ssize_t got = recv(fd_, chunk, sizeof chunk, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      pending_.append(chunk, static_cast<std::size_t>(got));
      return true;
    }
    return false;
  }

  int fd_;
  const std::atomic<bool>& stop_;
  Clock::time_point deadline_;
  std::string pending_;
};

// Reads a 4-byte password length, the password, a 4-byte database number and a zero-terminated
// request. Every byte taken is appended to frame.bytes, so a frame cut short keeps the prefix that
// arrived, with later fields left at their defaults.
ReceivedFrame ReadFrame(Reader& reader) {
  ReceivedFrame frame;
  std::string bytes;
  if (!reader.Take(4, bytes)) return frame;
  frame.bytes += bytes;
  const std::int32_t passwordLength = DecodeInt32(reinterpret_cast<const unsigned char*>(bytes.data()));
  if (passwordLength < 0 || static_cast<std::size_t>(passwordLength) > kMaxPasswordBytes) return frame;
  if (!reader.Take(static_cast<std::size_t>(passwordLength), frame.password)) return frame;
  frame.bytes += frame.password;
  if (!reader.Take(4, bytes)) return frame;
  frame.bytes += bytes;
  frame.database = DecodeInt32(reinterpret_cast<const unsigned char*>(bytes.data()));
  frame.requestTerminated = reader.TakeText(kMaxRequestBytes, frame.request);
  frame.bytes += frame.request;
  if (frame.requestTerminated) frame.bytes.push_back('\0');
  return frame;
}

bool SendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL turns a send to a closed peer into an error instead of a SIGPIPE that would end
    // the test program.
    const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

void SendAnswer(int fd, const ScriptedAnswer& answer) {
  std::string bytes(1, static_cast<char>(answer.status));
  bytes += answer.payload;
  if (answer.closeAfterPayloadBytes >= 0) {
    // The limit counts payload bytes only, hence the 1 for the status. A 10-byte payload cut at 3
    // sends 4 bytes.
    bytes.resize(std::min(bytes.size(), 1 + static_cast<std::size_t>(answer.closeAfterPayloadBytes)));
  }
  if (!answer.inOneBytePieces) {
    SendAll(fd, bytes.data(), bytes.size());
    return;
  }
  const int on = 1;
  // Without this, the stack could gather the single bytes into one segment.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  for (char byte : bytes) {
    if (!SendAll(fd, &byte, 1)) return;
    std::this_thread::sleep_for(kPieceDelay);
  }
}

}  // namespace

struct ScriptedServer::Impl {
  void Run();
  void Serve(int fd);
  ScriptedAnswer NextAnswer();

  int listenFd = -1;
  std::atomic<bool> stop{false};
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::deque<ScriptedAnswer> script;
  std::vector<ReceivedFrame> frames;
  // Connections whose descriptor Serve has closed.
  std::size_t closed = 0;
  std::thread thread;
};

void ScriptedServer::Impl::Run() {
  while (!stop) {
    pollfd p{listenFd, POLLIN, 0};
    if (poll(&p, 1, kPollSliceMs) <= 0) continue;
    const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    // Serve runs on this thread, so the next connection is accepted only after the current one is
    // closed. A failed accept is skipped.
    if (fd >= 0) Serve(fd);
  }
}

ScriptedAnswer ScriptedServer::Impl::NextAnswer() {
  std::lock_guard<std::mutex> lock(mutex);
  // An empty script yields a default answer: status 0, no payload, sent whole.
  if (script.empty()) return ScriptedAnswer{};
  ScriptedAnswer answer = std::move(script.front());
  script.pop_front();
  return answer;
}

void ScriptedServer::Impl::Serve(int fd) {
  // A client that stops reading must not hold the server for ever.
  timeval sendLimit{5, 0};
  // Bounds each blocking send at 5 seconds.
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);

  Reader reader(fd, stop);
  ReceivedFrame frame = ReadFrame(reader);
  const ScriptedAnswer answer = NextAnswer();
  {
    std::lock_guard<std::mutex> lock(mutex);
    frames.push_back(std::move(frame));
  }
  // Frames can therefore return before the client has its answer.
  changed.notify_all();

  if (answer.resetBeforeStatus) {
    // A zero linger time makes the close below send a reset. Neither this branch nor
    // closeBeforeStatus sends any status.
    const linger reset{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  } else if (!answer.closeBeforeStatus) {
    SendAnswer(fd, answer);
    // Let the client read everything and close first, so that no unread
    // byte on either side turns the close into a reset.
    shutdown(fd, SHUT_WR);
    reader.Drain();
  }
  close(fd);
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Counted only after close, so WaitUntilClosed returning true means the server's descriptor is
    // gone.
    ++closed;
  }
  changed.notify_all();
}

ScriptedServer::ScriptedServer() : impl_(new Impl) {
  try {
    impl_->listenFd = Listen();
  } catch (...) {
    // A constructor that throws gets no destructor call, so impl_ is freed here.
    delete impl_;
    throw;
  }
  // The thread starts only once listenFd is valid.
  impl_->thread = std::thread([this] { impl_->Run(); });
}

ScriptedServer::~ScriptedServer() {
  impl_->stop = true;
  // Joined before the listening descriptor is closed, so Run never polls a closed descriptor.
  impl_->thread.join();
  close(impl_->listenFd);
  delete impl_;
}

void ScriptedServer::Script(std::vector<ScriptedAnswer> answers) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // Appends to what is left of the script; it may be called while connections are being served.
  for (ScriptedAnswer& answer : answers) impl_->script.push_back(std::move(answer));
}

std::vector<ReceivedFrame> ScriptedServer::Frames(std::size_t count) const {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  // After kCallerWait, whatever has arrived is returned, even if fewer than count frames. A count
  // of 0 returns at once.
  impl_->changed.wait_for(lock, kCallerWait, [&] { return impl_->frames.size() >= count; });
  return impl_->frames;
}

bool ScriptedServer::WaitUntilClosed(std::size_t count) const {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  // Counts connections closed since construction, not since the last call.
  return impl_->changed.wait_for(lock, kCallerWait, [&] { return impl_->closed >= count; });
}
