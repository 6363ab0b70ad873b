// Where the server's answer to one request goes.
//
// The request handler writes the status byte and any payload through an
// AnswerSink, so it can be driven without a socket. AnswerBuffer gathers
// small pieces and hands them on in large blocks, which keeps a select of
// many records from costing a system call per record.
#ifndef RECDB_SERVER_ANSWER_SINK_H_
#define RECDB_SERVER_ANSWER_SINK_H_

#include <cstddef>
#include <string>

class AnswerSink {
 public:
  virtual ~AnswerSink() = default;
  // False when the bytes could not be delivered (the client has gone or
  // stopped reading); the handler then gives up on the answer.
  virtual bool Write(const char* data, std::size_t size) = 0;
};

class AnswerBuffer {
 public:
  static constexpr std::size_t kBlockSize = 64 * 1024;

  explicit AnswerBuffer(AnswerSink& sink) : sink_(sink) { pending_.reserve(kBlockSize + 512); }

  // The bytes to append to; call FlushIfFull after each piece.
  std::string& pending() { return pending_; }
  bool FlushIfFull() { return pending_.size() < kBlockSize || Flush(); }
  bool Flush();

 private:
  AnswerSink& sink_;
  std::string pending_;
};

#endif  // RECDB_SERVER_ANSWER_SINK_H_
