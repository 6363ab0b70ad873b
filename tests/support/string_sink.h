// An answer sink that keeps what the request handler writes, for the
// tests and fuzz targets that drive the handler without a socket.
#ifndef RECDB_TESTS_SUPPORT_STRING_SINK_H_
#define RECDB_TESTS_SUPPORT_STRING_SINK_H_

#include <cstddef>
#include <string>

#include "server/requests/answer_sink.h"

class StringSink : public AnswerSink {
 public:
  // Accepts at most `limit` bytes, then reports the client gone.
  explicit StringSink(std::size_t limit = std::string::npos) : limit_(limit) {}
  bool Write(const char* data, std::size_t size) override {
    if (bytes.size() + size > limit_) return false;
    bytes.append(data, size);
    return true;
  }

  std::string bytes;

 private:
  std::size_t limit_;
};

#endif  // RECDB_TESTS_SUPPORT_STRING_SINK_H_
