#include "server/connections/database_server.h"

#include <signal.h>

#include <chrono>
#include <utility>
#include <vector>

#include "server/connections/listener.h"
#include "server/log/server_log.h"

namespace {

// After a failed accept (out of descriptors, say), before the next try.
constexpr std::chrono::milliseconds kAcceptRetry{50};

std::string RefusalLine(long count) {
  return "wrong password: " + std::to_string(count) + (count == 1 ? " request refused" : " requests refused");
}

}  // namespace

DatabaseServer::DatabaseServer(StoreFactory& store, ServerSettings settings)
    : settings_(std::move(settings)),
      loop_(1),
      pool_(store, settings_.workers),
      acceptor_(loop_),
      stopSignals_(loop_),
      acceptRetry_(loop_),
      graceTimer_(loop_),
      refusalReport_(loop_),
      refusals_(std::chrono::seconds(1)) {}

DatabaseServer::~DatabaseServer() { pool_.Stop(); }

bool DatabaseServer::Start(std::string& error) {
  if (!pool_.Start(error)) {
    error = "cannot open the database: " + error;
    return false;
  }
  const int fd = ListenOnLoopback(settings_.port, error);
  if (fd < 0) return false;
  address_ = BoundAddress(fd);
  std::error_code failure;
  acceptor_.assign(asio::ip::tcp::v4(), fd, failure);
  if (failure) {
    error = "cannot listen: " + failure.message();
    return false;
  }
  stopSignals_.add(SIGINT);
  stopSignals_.add(SIGTERM);
  return true;
}

std::string DatabaseServer::Address() const { return address_; }

std::string DatabaseServer::Run() {
  stopSignals_.async_wait([this](const std::error_code& error, int signal) {
    if (!error) Stop(signal == SIGINT ? "SIGINT" : "SIGTERM");
  });
  Accept();
  loop_.run();
  pool_.Stop();
  return stopCause_;
}

void DatabaseServer::Accept() {
  if (stopping_ || accepting_) return;
  // At the cap with nobody to make room: wait until a connection ends.
  if (open_.size() >= static_cast<std::size_t>(settings_.maxConnections) && waiting_.empty()) return;
  accepting_ = true;
  acceptor_.async_accept(
      [this](const std::error_code& error, asio::ip::tcp::socket socket) { OnAccepted(error, std::move(socket)); });
}

void DatabaseServer::OnAccepted(const std::error_code& error, asio::ip::tcp::socket socket) {
  accepting_ = false;
  if (stopping_) return;
  if (error) {
    // A client that gave up before being accepted costs nothing; any other
    // failure waits a little instead of spinning.
    acceptRetry_.expires_after(kAcceptRetry);
    acceptRetry_.async_wait([this](const std::error_code& cancelled) {
      if (!cancelled) Accept();
    });
    return;
  }
  MakeRoom();
  auto connection = std::make_shared<Connection>(std::move(socket), static_cast<ConnectionHost&>(*this));
  connection->links.open = open_.insert(open_.end(), connection.get());
  connection->links.waiting = waiting_.insert(waiting_.end(), connection.get());
  connection->links.isWaiting = true;
  connection->Start();
  Accept();
}

void DatabaseServer::MakeRoom() {
  while (open_.size() >= static_cast<std::size_t>(settings_.maxConnections) && !waiting_.empty()) {
    waiting_.front()->Drop();
  }
}

void DatabaseServer::FrameArrived(Connection& connection) {
  if (!connection.links.isWaiting) return;
  waiting_.erase(connection.links.waiting);
  connection.links.isWaiting = false;
}

void DatabaseServer::Closed(Connection& connection) {
  FrameArrived(connection);
  open_.erase(connection.links.open);
  if (stopping_) {
    if (open_.empty()) graceTimer_.cancel();
    return;
  }
  Accept();
}

void DatabaseServer::PasswordRefused() {
  const auto now = std::chrono::steady_clock::now();
  const auto due = refusals_.Add(now);
  if (!due) return;
  if (*due <= now) {
    LogLine(LogLevel::kWarning, RefusalLine(refusals_.TakeReport(now)));
    return;
  }
  refusalReport_.expires_at(*due);
  refusalReport_.async_wait([this](const std::error_code& error) {
    if (!error) ReportRefusals();
  });
}

void DatabaseServer::ReportRefusals() {
  const long count = refusals_.TakeReport(std::chrono::steady_clock::now());
  if (count > 0) LogLine(LogLevel::kWarning, RefusalLine(count));
}

void DatabaseServer::StopRequested() { Stop("a closeserver request"); }

void DatabaseServer::Stop(const std::string& cause) {
  if (stopping_) return;
  stopping_ = true;
  stopCause_ = cause;
  std::error_code ignored;
  acceptor_.close(ignored);
  stopSignals_.cancel(ignored);
  acceptRetry_.cancel();
  if (refusalReport_.cancel() > 0) ReportRefusals();
  if (open_.empty()) return;
  // The connections in hand may finish, within the frame time-out.
  graceTimer_.expires_after(settings_.connection.frameTimeout);
  graceTimer_.async_wait([this](const std::error_code& error) {
    if (error) return;
    const std::vector<Connection*> left(open_.begin(), open_.end());
    for (Connection* connection : left) connection->Drop();
  });
}
