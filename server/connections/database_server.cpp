/*
 * Runs the server's one event loop and acts as host to every Connection, which open_ keys by id;
 * waiting_ holds those whose frame has not arrived yet. Storage threads report back through a
 * locked queue that a single posted handler drains, and a timer ticks every open connection so it
 * can check its deadlines. At the connection cap, a connection still waiting for its frame is
 * dropped to admit a new client. Start must succeed before Run. Stop closes the acceptor, gives
 * open connections the frame time-out, then lets the loop end once no connection or job is left.
 */
#include "server/connections/database_server.h"

#include <signal.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <utility>
#include <vector>

#include "server/connections/listener.h"
#include "server/connections/socket_transport.h"
#include "server/log/server_log.h"

namespace {

// After a failed accept (out of descriptors, say), before the next try.
constexpr std::chrono::milliseconds kAcceptRetry{50};

// For example, a count of 1 gives "wrong password: 1 request refused".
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
      tickTimer_(loop_),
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
  // Accepting takes every waiting client in a row, and never blocks.
  if (!failure) acceptor_.non_blocking(true, failure);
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
  // The guard keeps run() from returning while nothing is pending; EndWhenIdle resets it.
  busy_ = std::make_unique<asio::executor_work_guard<asio::io_context::executor_type>>(loop_.get_executor());
  stopSignals_.async_wait([this](const std::error_code& error, int signal) {
    if (!error) Stop(signal == SIGINT ? "SIGINT" : "SIGTERM");
  });
  Accept();
  loop_.run();
  // Runs only after the loop has ended, so no report can be posted to it any more.
  pool_.Stop();
  return stopCause_;
}

bool DatabaseServer::AtCap() const { return open_.size() >= static_cast<std::size_t>(settings_.maxConnections); }

void DatabaseServer::Accept() {
  // accepting_ keeps a second wait from being armed while one is pending.
  if (stopping_ || accepting_) return;
  // At the cap with nobody to make room: wait until a connection ends.
  if (AtCap() && waiting_.empty()) return;
  accepting_ = true;
  acceptor_.async_wait(asio::ip::tcp::acceptor::wait_read, [this](const std::error_code& error) {
    accepting_ = false;
    if (!error) AcceptReady();
  });
}

void DatabaseServer::AcceptReady() {
  // At the cap, accepting goes on only while MakeRoom still has a waiting connection to drop.
  while (!stopping_ && !(AtCap() && waiting_.empty())) {
    const int fd = ::accept4(acceptor_.native_handle(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      Open(fd);
      continue;
    }
    // A client that gave up before being accepted costs nothing.
    if (errno == EINTR || errno == ECONNABORTED) continue;
    // The backlog is empty, so Accept below arms the next wait.
    if (errno == EAGAIN || errno == EWOULDBLOCK) break;
    // Out of descriptors, say: wait a little instead of spinning.
    acceptRetry_.expires_after(kAcceptRetry);
    acceptRetry_.async_wait([this](const std::error_code& cancelled) {
      // An error here means Stop cancelled the retry.
      if (!cancelled) Accept();
    });
    return;
  }
  Accept();
}

void DatabaseServer::Open(int fd) {
  // MakeRoom runs first, so open_ never exceeds the cap. With a cap of 100, 100 open and three
  // waiting, the oldest waiting one is dropped, leaving 99, and the new one makes 100.
  MakeRoom();
  const std::uint64_t id = nextId_++;
  auto connection =
      std::make_shared<Connection>(std::make_unique<SocketTransport>(loop_, fd), static_cast<ConnectionHost&>(*this), id);
  open_.emplace(id, connection);
  waiting_.insert(id);
  ArmTick();
  // Start runs last because it may call FrameArrived or Closed at once, and both expect the id to
  // be in open_ already.
  connection->Start();
}

void DatabaseServer::MakeRoom() {
  while (AtCap() && !waiting_.empty()) open_.at(*waiting_.begin())->Drop();
}

void DatabaseServer::FrameArrived(Connection& connection) { waiting_.erase(connection.id()); }

void DatabaseServer::Closed(Connection& connection) {
  waiting_.erase(connection.id());
  open_.erase(connection.id());
  // While stopping, no new accept is made; the last close cancels the grace timer.
  if (stopping_) {
    if (open_.empty()) graceTimer_.cancel();
    EndWhenIdle();
    return;
  }
  // Resumes accepting in case it had paused at the cap.
  Accept();
}

void DatabaseServer::ToLoop(std::function<void()> work) {
  bool post = false;
  {
    std::lock_guard<std::mutex> hold(reportLock_);
    reported_.push_back(std::move(work));
    // Only the first report since the last drain posts a handler.
    post = !reportPosted_;
    reportPosted_ = true;
  }
  // One wake-up of the loop carries every result reported meanwhile.
  if (post) asio::post(loop_, [this] { RunReported(); });
}

void DatabaseServer::ToLoopLater(std::function<void()> work) {
  // Nothing is posted, so the work runs at the next RunReported, whether from a ToLoop post or
  // from Tick.
  std::lock_guard<std::mutex> hold(reportLock_);
  reported_.push_back(std::move(work));
}

void DatabaseServer::JobStarted() { ++jobsOut_; }

void DatabaseServer::RunReported() {
  std::vector<std::function<void()>> reported;
  {
    std::lock_guard<std::mutex> hold(reportLock_);
    // The swap happens under the lock and the work runs outside it, so storage threads can keep
    // reporting meanwhile.
    reported.swap(reported_);
    reportPosted_ = false;
  }
  for (std::function<void()>& work : reported) {
    // Each report closes one job counted by JobStarted.
    --jobsOut_;
    work();
  }
  // A stop may have been waiting only for this last job.
  EndWhenIdle();
}

void DatabaseServer::ArmTick() {
  // The timer runs only while connections are open; Open arms it again.
  if (ticking_ || open_.empty()) return;
  ticking_ = true;
  tickTimer_.expires_after(settings_.tick);
  tickTimer_.async_wait([this](const std::error_code& error) {
    ticking_ = false;
    if (!error) Tick();
  });
}

void DatabaseServer::Tick() {
  RunReported();  // what was reported without waking the loop
  // A copy is taken because a Tick may close its connection, which erases it from open_.
  std::vector<std::shared_ptr<Connection>> connections;
  connections.reserve(open_.size());
  for (const auto& entry : open_) connections.push_back(entry.second);
  for (const auto& connection : connections) connection->Tick();
  ArmTick();
}

void DatabaseServer::EndWhenIdle() {
  // The loop is released only once stopping, with no connection and no job left.
  if (!stopping_ || !open_.empty() || jobsOut_ > 0 || busy_ == nullptr) return;
  tickTimer_.cancel();
  busy_.reset();
}

void DatabaseServer::PasswordRefused() {
  const auto now = std::chrono::steady_clock::now();
  const auto due = refusals_.Add(now);
  if (!due) return;
  // A due time that has already passed is logged at once rather than through the timer.
  if (*due <= now) {
    LogLine(LogLevel::kWarning, RefusalLine(refusals_.TakeReport(now)));
    return;
  }
  // Setting a new expiry cancels any pending wait, whose handler then sees an error and does
  // nothing.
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
  // Only the first cause counts; later signals or requests are ignored.
  if (stopping_) return;
  stopping_ = true;
  stopCause_ = cause;
  std::error_code ignored;
  acceptor_.close(ignored);
  stopSignals_.cancel(ignored);
  acceptRetry_.cancel();
  // A report still waiting on its timer is logged now instead of being lost.
  if (refusalReport_.cancel() > 0) ReportRefusals();
  if (open_.empty()) {
    EndWhenIdle();
    return;
  }
  // The connections in hand may finish, within the frame time-out.
  graceTimer_.expires_after(settings_.connection.frameTimeout);
  graceTimer_.async_wait([this](const std::error_code& error) {
    if (error) return;
    std::vector<std::shared_ptr<Connection>> left;
    // A copy is taken because each Drop erases its connection from open_.
    for (const auto& entry : open_) left.push_back(entry.second);
    for (const auto& connection : left) connection->Drop();
  });
}
