#include "server/connections/connection.h"

#include <utility>

#include "protocol/wire_format.h"
#include "requanfunc/request_line.h"

namespace {

// Each of a streaming select's two buffers; one record may overshoot it.
constexpr std::size_t kRecordBufferSize = 128 * 1024;

}  // namespace

Connection::Connection(asio::ip::tcp::socket socket, ConnectionHost& host)
    : socket_(std::move(socket)), timer_(socket_.get_executor()), host_(host) {}

Connection::~Connection() = default;

void Connection::Start() {
  SetDeadline(host_.settings().frameTimeout);
  ArmTimer();
  ReadFrame();
}

void Connection::Drop() { Close(); }

void Connection::ReadFrame() {
  auto self = shared_from_this();
  socket_.async_read_some(asio::buffer(in_),
                          [self](const std::error_code& error, std::size_t size) { self->OnFrameBytes(error, size); });
}

void Connection::OnFrameBytes(const std::error_code& error, std::size_t size) {
  if (phase_ != Phase::kFrame) return;
  if (error || size == 0) {
    // Ended or broken mid-frame: dropped unanswered, nothing done.
    Close();
    return;
  }
  // Bytes after the frame are not part of it; the decoder leaves them.
  decoder_.Feed(in_, size);
  if (decoder_.state() == RequestFrameDecoder::State::kNeedMore) {
    ReadFrame();
    return;
  }
  host_.FrameArrived(*this);
  Dispatch();
}

void Connection::Dispatch() {
  const ConnectionSettings& settings = host_.settings();
  if (decoder_.state() == RequestFrameDecoder::State::kMalformed) {
    Send(std::string(1, static_cast<char>(kStatusRefused)));
    return;
  }
  if (!settings.password.Accepts(decoder_.password())) {
    // Guessing costs the guesser time, and the server only a timer.
    host_.PasswordRefused();
    phase_ = Phase::kRefusal;
    SetDeadline(settings.refusalDelay);
    ArmTimer();
    return;
  }
  const int type = RequestTypeOf(decoder_.request());
  const bool writes = type == kRtInsert || type == kRtRemove;
  RunRequest({decoder_.password(), decoder_.database(), decoder_.request()},
             writes ? StorePool::Work::kWrite : StorePool::Work::kRead);
}

void Connection::RunRequest(ServerRequest request, StorePool::Work work) {
  phase_ = Phase::kWork;
  jobRunning_ = true;
  auto self = shared_from_this();
  // Keeps the loop running until the job has reported back.
  auto loop = asio::prefer(socket_.get_executor(), asio::execution::outstanding_work.tracked);
  host_.pool().Submit(work, [self, request = std::move(request), loop](std::unique_ptr<StoreSession>& session) {
    self->front_.clear();
    if (session == nullptr) {
      self->front_.push_back(static_cast<char>(kStatusRefused));
    } else {
      std::unique_ptr<SelectStream> stream;
      self->outcome_ = StartRequest(request, self->host_.settings().password, *session, self->front_, stream);
      if (stream != nullptr) {
        // The snapshot lives in the session: it stays with the answer.
        auto records = std::make_shared<Records>();
        records->session = std::move(session);
        records->stream = std::move(stream);
        self->lastFill_ = records->stream->Fill(self->front_, kRecordBufferSize);
        self->records_ = std::move(records);
      }
    }
    asio::post(loop, [self] { self->OnRequestDone(); });
  });
}

void Connection::OnRequestDone() {
  jobRunning_ = false;
  if (phase_ == Phase::kClosed) {
    ReleaseRecords();
    return;
  }
  recordsEnded_ = records_ == nullptr || lastFill_;
  if (recordsEnded_) ReleaseRecords();
  phase_ = Phase::kSending;
  SetDeadline(host_.settings().stallTimeout);
  writing_ = true;
  sent_ = 0;
  WriteSome();
  if (!recordsEnded_) FillNext();
}

void Connection::FillNext() {
  jobRunning_ = true;
  auto self = shared_from_this();
  auto loop = asio::prefer(socket_.get_executor(), asio::execution::outstanding_work.tracked);
  host_.pool().Submit(StorePool::Work::kCursor, [self, loop](std::unique_ptr<StoreSession>&) {
    self->lastFill_ = self->records_->stream->Fill(self->back_, kRecordBufferSize);
    asio::post(loop, [self] { self->OnFilled(); });
  });
}

void Connection::OnFilled() {
  jobRunning_ = false;
  if (phase_ == Phase::kClosed) {
    ReleaseRecords();
    return;
  }
  recordsEnded_ = lastFill_;
  if (recordsEnded_) ReleaseRecords();
  if (!writing_) SwapInFilled();
}

void Connection::SwapInFilled() {
  front_.swap(back_);
  back_.clear();
  sent_ = 0;
  writing_ = true;
  SetDeadline(host_.settings().stallTimeout);
  WriteSome();
  if (!recordsEnded_) FillNext();
}

void Connection::Send(std::string answer) {
  front_ = std::move(answer);
  phase_ = Phase::kSending;
  recordsEnded_ = true;
  SetDeadline(host_.settings().stallTimeout);
  writing_ = true;
  sent_ = 0;
  WriteSome();
}

void Connection::WriteSome() {
  auto self = shared_from_this();
  socket_.async_write_some(asio::buffer(front_.data() + sent_, front_.size() - sent_),
                           [self](const std::error_code& error, std::size_t size) { self->OnWritten(error, size); });
}

void Connection::OnWritten(const std::error_code& error, std::size_t size) {
  if (phase_ != Phase::kSending) return;
  if (error) {
    Close();
    return;
  }
  sent_ += size;
  // Any progress restarts the reader's time.
  SetDeadline(host_.settings().stallTimeout);
  if (sent_ < front_.size()) {
    WriteSome();
    return;
  }
  writing_ = false;
  if (jobRunning_) return;  // the next piece is still being made
  if (!back_.empty()) {
    SwapInFilled();
    return;
  }
  AnswerSent();
}

void Connection::AnswerSent() {
  DrainAndClose();
  if (outcome_ == RequestOutcome::kStopServer) host_.StopRequested();
}

void Connection::DrainAndClose() {
  // Closing with unread bytes would reset the connection and could take
  // the answer with it; with none waiting, a plain close ends it cleanly.
  std::error_code ignored;
  if (socket_.available(ignored) == 0) {
    Close();
    return;
  }
  socket_.shutdown(asio::socket_base::shutdown_send, ignored);
  phase_ = Phase::kClosing;
  SetDeadline(host_.settings().lingerTime);
  ArmTimer();
  DrainSome();
}

void Connection::DrainSome() {
  auto self = shared_from_this();
  socket_.async_read_some(asio::buffer(in_), [self](const std::error_code& error, std::size_t size) {
    if (self->phase_ != Phase::kClosing) return;
    if (error || size == 0) {
      self->Close();
      return;
    }
    self->DrainSome();  // the linger time bounds this
  });
}

void Connection::Close() {
  if (phase_ == Phase::kClosed) return;
  phase_ = Phase::kClosed;
  std::error_code ignored;
  socket_.close(ignored);
  timer_.cancel();
  if (!jobRunning_) ReleaseRecords();
  host_.Closed(*this);
}

void Connection::ReleaseRecords() {
  if (records_ == nullptr) return;
  // Ending a cursor may talk to the engine: that is the pool's work.
  StorePool& pool = host_.pool();
  pool.Submit(StorePool::Work::kCursor, [records = std::move(records_), &pool](std::unique_ptr<StoreSession>&) {
    records->stream.reset();
    pool.GiveBack(std::move(records->session));
  });
}

void Connection::SetDeadline(std::chrono::steady_clock::duration span) {
  deadline_ = std::chrono::steady_clock::now() + span;
}

void Connection::ArmTimer() {
  timer_.expires_at(deadline_);
  auto self = shared_from_this();
  timer_.async_wait([self](const std::error_code& error) { self->OnTimer(error); });
}

void Connection::OnTimer(const std::error_code& error) {
  if (error || phase_ == Phase::kClosed) return;
  if (std::chrono::steady_clock::now() < deadline_) {
    ArmTimer();  // the deadline moved on meanwhile
    return;
  }
  switch (phase_) {
    case Phase::kFrame:    // the frame did not arrive in time
    case Phase::kClosing:  // the client went on sending
      Close();
      return;
    case Phase::kRefusal:
      Send(std::string(1, static_cast<char>(kStatusPasswordRefused)));
      break;
    case Phase::kSending:
      if (writing_) {
        Close();  // the reader took nothing for the whole time
        return;
      }
      SetDeadline(host_.settings().stallTimeout);  // waiting for our own next piece
      break;
    case Phase::kWork:
      SetDeadline(host_.settings().stallTimeout);  // the store bounds its own waits
      break;
    case Phase::kClosed:
      return;
  }
  ArmTimer();
}
