#include "connection_handler.h"

#include <unistd.h>

#include <chrono>

#include "request_frame.h"
#include "socket_io.h"
#include "wire_format.h"

namespace {

class SocketSink : public AnswerSink {
 public:
  SocketSink(int fd, int stallMs) : fd_(fd), stallMs_(stallMs) {}
  bool Write(const char* data, std::size_t size) override { return WriteAll(fd_, data, size, stallMs_); }

 private:
  int fd_;
  int stallMs_;
};

// Feeds the decoder until the frame is complete or broken; false when the
// connection ended, failed or timed out first.
bool ReadFrame(int fd, const ConnectionLimits& limits, RequestFrameDecoder& decoder) {
  const Deadline deadline{std::chrono::milliseconds(limits.readTimeoutMs)};
  char buffer[1024];
  while (decoder.state() == RequestFrameDecoder::State::kNeedMore) {
    const long got = ReadBefore(fd, buffer, sizeof buffer, deadline);
    if (got <= 0) return false;
    // Bytes after the frame are not part of it; they are left unread.
    decoder.Feed(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

}  // namespace

RequestOutcome ServeConnection(int fd, const ConnectionLimits& limits, const PasswordCheck& password,
                               StoreSession& store) {
  RequestFrameDecoder decoder;
  RequestOutcome outcome = RequestOutcome::kDone;
  if (!ReadFrame(fd, limits, decoder)) {
    close(fd);
    return outcome;
  }
  SocketSink sink(fd, limits.writeStallMs);
  if (decoder.state() == RequestFrameDecoder::State::kMalformed) {
    const char refused = static_cast<char>(kStatusRefused);
    sink.Write(&refused, 1);
  } else {
    ServerRequest request{decoder.password(), decoder.database(), decoder.request()};
    outcome = HandleRequest(request, password, store, sink);
  }
  CloseGently(fd, limits.lingerMs);
  return outcome;
}
