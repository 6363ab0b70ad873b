#include "server/connections/connection.h"

#include <utility>

#include "protocol/wire_format.h"
#include "server/requests/request_handler.h"

namespace {

// Each of a streaming select's two buffers; one record may overshoot it.
constexpr std::size_t kRecordBufferSize = 128 * 1024;

}  // namespace

Connection::Connection(std::unique_ptr<Transport> transport, ConnectionHost& host, std::uint64_t id)
    : transport_(std::move(transport)), host_(host), id_(id) {}

Connection::~Connection() = default;

void Connection::Start() {
  SetDeadline(host_.settings().frameTimeout);
  ReadFrame();
}

void Connection::Drop() { Close(); }

void Connection::SetDeadline(std::chrono::milliseconds span) { deadline_ = host_.clock().Now() + span; }

void Connection::ReadFrame() {
  // Most frames are there at once: read until the frame is whole, and
  // wait only when the socket has nothing.
  while (phase_ == Phase::kFrame) {
    std::size_t count = 0;
    const Transport::Io io = transport_->Read(in_, sizeof in_, count);
    if (io == Transport::Io::kWouldBlock) {
      auto self = shared_from_this();
      transport_->WaitReadable([self] { self->ReadFrame(); });
      return;
    }
    if (io != Transport::Io::kDone) {
      // Ended or broken mid-frame: dropped unanswered, nothing done.
      Close();
      return;
    }
    // Bytes after the frame are not part of it; the decoder leaves them.
    decoder_.Feed(in_, count);
    if (decoder_.state() != RequestFrameDecoder::State::kNeedMore) {
      host_.FrameArrived(*this);
      Dispatch();
    }
  }
}

void Connection::Dispatch() {
  const ConnectionSettings& settings = host_.settings();
  if (decoder_.state() == RequestFrameDecoder::State::kMalformed) {
    Answer(StatusAnswer(kStatusRefused));
    return;
  }
  if (!settings.password.Accepts(decoder_.password())) {
    // Guessing costs the guesser time, and the server nothing but a deadline.
    host_.PasswordRefused();
    phase_ = Phase::kRefusal;
    SetDeadline(settings.refusalDelay);
    return;
  }
  ParsedRequest request = ParseRequest(decoder_.database(), decoder_.request());
  switch (request.kind) {
    case ParsedRequest::Kind::kRefused:
      Answer(StatusAnswer(kStatusRefused));
      return;
    case ParsedRequest::Kind::kCloseserver:
      stopServer_ = true;
      Answer(StatusAnswer(kStatusOk));
      return;
    case ParsedRequest::Kind::kInsert:
    case ParsedRequest::Kind::kRemove:
      StartWrite(std::move(request.write));
      return;
    default:
      StartRead(std::move(request));
      return;
  }
}

void Connection::StartWrite(WriteOp op) {
  phase_ = Phase::kWork;
  jobRunning_ = true;
  owner_ = kJobMayFinish;
  host_.JobStarted();
  auto self = shared_from_this();
  host_.pool().SubmitWrite(std::move(op),
                           [self](StoreResult result) { self->FinishFromStorage(WriteAnswer(result)); });
}

void Connection::FinishFromStorage(std::string answer) {
  auto self = shared_from_this();
  int expected = kJobMayFinish;
  // The loop closed the connection meanwhile, or waits on the socket.
  if (!transport_->Unwatched() || !owner_.compare_exchange_strong(expected, kJobFinishing)) {
    host_.ToLoop([self, answer = std::move(answer)]() mutable { self->OnShortAnswer(std::move(answer)); });
    return;
  }
  std::size_t count = 0;
  if (transport_->Write(answer.data(), answer.size(), count) == Transport::Io::kDone && count == answer.size()) {
    // Bytes the client sent after its frame need the loop's linger.
    char probe[64];
    std::size_t extra = 0;
    if (transport_->Read(probe, sizeof probe, extra) != Transport::Io::kDone) {
      transport_->Close();
      host_.ToLoopLater([self] { self->FinishedOnStorage(); });
      return;
    }
    answer.clear();
  } else {
    answer.erase(0, count);
  }
  owner_ = kLoopOwns;
  host_.ToLoop([self, answer = std::move(answer)]() mutable { self->OnShortAnswer(std::move(answer)); });
}

void Connection::OnShortAnswer(std::string answer) {
  jobRunning_ = false;
  owner_ = kLoopOwns;
  if (phase_ == Phase::kClosed) {
    transport_->Close();  // the loop left it to the job, which handed it back
    return;
  }
  if (answer.empty()) {
    // All sent from the storage thread, which found the client sending
    // on: only the linger is left.
    Linger();
    return;
  }
  Answer(std::move(answer));
}

void Connection::FinishedOnStorage() {
  jobRunning_ = false;
  owner_ = kLoopOwns;
  if (phase_ == Phase::kClosed) return;
  auto self = shared_from_this();
  phase_ = Phase::kClosed;
  host_.Closed(*this);
}

void Connection::StartRead(ParsedRequest request) {
  phase_ = Phase::kWork;
  jobRunning_ = true;
  owner_ = kJobMayFinish;
  host_.JobStarted();
  auto self = shared_from_this();
  host_.pool().Submit(StorePool::Work::kRead,
                      [self, request = std::move(request)](std::unique_ptr<StoreSession>& session) {
                        std::string first;
                        std::shared_ptr<Records> records;
                        bool more = false;
                        if (session == nullptr) {
                          first = StatusAnswer(kStatusRefused);
                        } else {
                          std::unique_ptr<SelectStream> stream;
                          AnswerRead(request, *session, first, stream);
                          if (stream != nullptr) {
                            // The snapshot lives in the session: it stays with the answer.
                            records = std::make_shared<Records>();
                            records->session = std::move(session);
                            records->stream = std::move(stream);
                            more = !records->stream->Fill(first, kRecordBufferSize);
                          }
                        }
                        if (records == nullptr) {
                          self->FinishFromStorage(std::move(first));
                          return;
                        }
                        self->host_.ToLoop([self, first = std::move(first), records, more]() mutable {
                          self->OnRead(std::move(first), std::move(records), more);
                        });
                      });
}

void Connection::OnRead(std::string first, std::shared_ptr<Records> records, bool more) {
  jobRunning_ = false;
  owner_ = kLoopOwns;
  records_ = std::move(records);
  if (phase_ == Phase::kClosed || !more) {
    ReleaseRecords();
    if (phase_ == Phase::kClosed) return;
  }
  Answer(std::move(first), more);
}

void Connection::StartFill() {
  jobRunning_ = true;
  host_.JobStarted();
  auto self = shared_from_this();
  // The back buffer and the records are the job's until it reports back.
  host_.pool().Submit(StorePool::Work::kCursor, [self](std::unique_ptr<StoreSession>&) {
    const bool last = self->records_->stream->Fill(self->buffers_.back(), kRecordBufferSize);
    self->host_.ToLoop([self, last] { self->OnFilled(last); });
  });
}

void Connection::OnFilled(bool last) {
  jobRunning_ = false;
  if (phase_ == Phase::kClosed || last) ReleaseRecords();
  if (phase_ == Phase::kClosed) return;
  const bool wasWaiting = buffers_.state() == AnswerBuffers::State::kWaitingForFill;
  buffers_.Filled(last);
  if (wasWaiting) SetDeadline(host_.settings().stallTimeout);
  if (!waitingToWrite_) Pump();
}

void Connection::Answer(std::string first, bool more) {
  phase_ = Phase::kSending;
  buffers_.Begin(std::move(first), more);
  SetDeadline(host_.settings().stallTimeout);
  Pump();
}

void Connection::Pump() {
  waitingToWrite_ = false;
  while (phase_ == Phase::kSending) {
    if (buffers_.Filling() && !jobRunning_) StartFill();
    if (!buffers_.Sending()) break;
    const std::string_view unsent = buffers_.Unsent();
    std::size_t count = 0;
    const Transport::Io io = transport_->Write(unsent.data(), unsent.size(), count);
    if (io == Transport::Io::kWouldBlock) {
      waitingToWrite_ = true;
      auto self = shared_from_this();
      transport_->WaitWritable([self] {
        if (self->phase_ == Phase::kSending) self->Pump();
      });
      return;
    }
    if (io != Transport::Io::kDone) {
      Close();
      return;
    }
    buffers_.Sent(count);
    // Any progress restarts the reader's time.
    SetDeadline(host_.settings().stallTimeout);
  }
  if (phase_ == Phase::kSending && buffers_.state() == AnswerBuffers::State::kFinished) AnswerSent();
}

void Connection::AnswerSent() {
  DrainAndClose();
  if (stopServer_) host_.StopRequested();
}

void Connection::DrainAndClose() {
  // Closing with unread bytes would reset the connection and could take
  // the answer with it; with none waiting, a plain close ends it cleanly.
  std::size_t count = 0;
  if (transport_->Read(in_, sizeof in_, count) != Transport::Io::kDone) {
    Close();
    return;
  }
  Linger();
}

void Connection::Linger() {
  transport_->ShutdownSend();
  phase_ = Phase::kClosing;
  SetDeadline(host_.settings().lingerTime);
  DrainSome();
}

void Connection::DrainSome() {
  while (phase_ == Phase::kClosing) {
    std::size_t count = 0;
    const Transport::Io io = transport_->Read(in_, sizeof in_, count);
    if (io == Transport::Io::kWouldBlock) {
      auto self = shared_from_this();
      transport_->WaitReadable([self] { self->DrainSome(); });
      return;
    }
    if (io != Transport::Io::kDone) Close();  // the linger time bounds the rest
  }
}

void Connection::Tick() {
  if (phase_ == Phase::kClosed || host_.clock().Now() < deadline_) return;
  switch (phase_) {
    case Phase::kFrame:    // the frame did not arrive in time
    case Phase::kClosing:  // the client went on sending
      Close();
      return;
    case Phase::kRefusal:
      Answer(StatusAnswer(kStatusPasswordRefused));
      return;
    case Phase::kSending:
      if (buffers_.Sending()) {
        Close();  // the reader took nothing for the whole time
        return;
      }
      SetDeadline(host_.settings().stallTimeout);  // waiting for our own next piece
      return;
    case Phase::kWork:
      SetDeadline(host_.settings().stallTimeout);  // the store bounds its own waits
      return;
    case Phase::kClosed:
      return;
  }
}

void Connection::Close() {
  if (phase_ == Phase::kClosed) return;
  auto self = shared_from_this();  // the host may let go of it below
  phase_ = Phase::kClosed;
  // A job finishing the connection right now closes the socket itself, or
  // hands it back to be closed then.
  int expected = kJobMayFinish;
  if (!owner_.compare_exchange_strong(expected, kLoopOwns) && expected == kJobFinishing) {
    host_.Closed(*this);
    return;
  }
  transport_->Close();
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
