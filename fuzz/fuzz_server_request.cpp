// Any bytes as a request frame reaching the server, fed in pieces whose
// size the first byte chooses: the frame reader never takes more than the
// frame, and a complete frame is carried out against a real store with
// exactly one status byte first in its answer.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "record_store.h"
#include "request_frame.h"
#include "request_handler.h"
#include "wire_format.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

class StringSink : public AnswerSink {
 public:
  bool Write(const char* data, std::size_t size) override {
    bytes.append(data, size);
    return true;
  }
  std::string bytes;
};

// One store for the whole run, in a file removed at the start.
StoreSession& Session() {
  static RecordStore store;
  static std::unique_ptr<StoreSession> session;
  if (!session) {
    const std::string path = "/tmp/recdb-fuzz-server-" + std::to_string(getpid()) + ".sqlite";
    for (const char* suffix : {"", "-wal", "-shm"}) unlink((path + suffix).c_str());
    std::string error;
    Require(store.Open(path, SyncLevel::kNormal, error));
    session = std::make_unique<StoreSession>(store);
    Require(session->ok());
  }
  return *session;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 16;
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  const std::size_t total = size - 1;

  RequestFrameDecoder decoder;
  std::size_t fed = 0;
  for (std::size_t at = 0; at < total && decoder.state() == RequestFrameDecoder::State::kNeedMore; at += piece) {
    const std::size_t chunk = total - at < piece ? total - at : piece;
    const std::size_t taken = decoder.Feed(bytes + at, chunk);
    Require(taken <= chunk);
    fed += taken;
    if (taken < chunk) break;
  }
  if (decoder.state() != RequestFrameDecoder::State::kComplete) return 0;
  Require(decoder.password().size() <= static_cast<std::size_t>(kMaxPasswordLength));
  Require(decoder.request().size() <= static_cast<std::size_t>(kMaxRequestLength));
  Require(fed == 4 + decoder.password().size() + 4 + decoder.request().size() + 1);

  const PasswordCheck check = (decoder.database() & 1) != 0 ? PasswordCheck("pw") : PasswordCheck();
  StringSink sink;
  HandleRequest({decoder.password(), decoder.database(), decoder.request()}, check, Session(), sink);
  Require(!sink.bytes.empty());
  const unsigned char status = static_cast<unsigned char>(sink.bytes[0]);
  Require(status == kStatusOk || status == kStatusRefused || status == kStatusPasswordRefused);
  if (status != kStatusOk) Require(sink.bytes.size() == 1);
  return 0;
}
