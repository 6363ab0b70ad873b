#include "database_server.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <thread>
#include <utility>

#include "listener.h"

namespace {

std::string StopCause(int signalFd, bool signalled) {
  if (!signalled) return "a closeserver request";
  signalfd_siginfo info{};
  if (read(signalFd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) return "a signal";
  return static_cast<int>(info.ssi_signo) == SIGINT ? "SIGINT" : "SIGTERM";
}

}  // namespace

DatabaseServer::DatabaseServer(StoreFactory& store, ServerSettings settings)
    : store_(store), settings_(std::move(settings)) {}

DatabaseServer::~DatabaseServer() {
  if (listenFd_ >= 0) close(listenFd_);
  if (stopFd_ >= 0) close(stopFd_);
  if (signalFd_ >= 0) close(signalFd_);
}

bool DatabaseServer::Start(std::string& error) {
  for (int i = 0; i < settings_.workers; ++i) {
    std::unique_ptr<StoreSession> session = store_.OpenSession(error);
    if (session == nullptr) {
      error = "cannot open the database: " + error;
      return false;
    }
    sessions_.push_back(std::move(session));
  }
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signalFd_ = signalfd(-1, &stopSignals, SFD_CLOEXEC);
  stopFd_ = eventfd(0, EFD_CLOEXEC);
  if (signalFd_ < 0 || stopFd_ < 0) {
    error = std::string("cannot set up the stop signals: ") + std::strerror(errno);
    return false;
  }
  listenFd_ = ListenOnLoopback(settings_.port, error);
  return listenFd_ >= 0;
}

std::string DatabaseServer::Address() const { return BoundAddress(listenFd_); }

std::string DatabaseServer::Run() {
  std::vector<std::thread> workers;
  workers.reserve(sessions_.size());
  for (auto& session : sessions_) workers.emplace_back([this, &session] { Work(*session); });

  pollfd waits[2] = {{stopFd_, POLLIN, 0}, {signalFd_, POLLIN, 0}};
  while (poll(waits, 2, -1) < 0 && errno == EINTR) {
  }
  const std::string cause = StopCause(signalFd_, (waits[1].revents & POLLIN) != 0);
  stopping_ = true;
  // Wakes every worker blocked in accept; connections already accepted
  // are served to their end.
  shutdown(listenFd_, SHUT_RDWR);
  for (auto& worker : workers) worker.join();
  sessions_.clear();
  return cause;
}

void DatabaseServer::RequestStop() {
  const std::uint64_t one = 1;
  if (write(stopFd_, &one, sizeof one) < 0) {
    // The eventfd cannot be full after a single write; nothing to do.
  }
}

void DatabaseServer::Work(StoreSession& session) {
  while (!stopping_) {
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (stopping_) break;
      // A client that gave up before being accepted costs nothing; any
      // other failure (out of descriptors, say) waits a little instead of
      // spinning.
      if (errno != EINTR && errno != ECONNABORTED) usleep(10000);
      continue;
    }
    if (ServeConnection(fd, settings_.limits, settings_.password, session) == RequestOutcome::kStopServer) {
      RequestStop();
    }
  }
}
