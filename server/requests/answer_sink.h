// Where a whole answer goes when a request is carried out in one go.
//
// HandleRequest writes the status byte and any payload through an
// AnswerSink, so it can be driven without a socket; a select's records go
// out in blocks of kAnswerBlockSize, which keeps a large answer from
// costing a write per record.
#ifndef RECDB_SERVER_ANSWER_SINK_H_
#define RECDB_SERVER_ANSWER_SINK_H_

#include <cstddef>

constexpr std::size_t kAnswerBlockSize = 64 * 1024;

class AnswerSink {
 public:
  virtual ~AnswerSink() = default;
  // False when the bytes could not be delivered (the client has gone or
  // stopped reading); the handler then gives up on the answer.
  virtual bool Write(const char* data, std::size_t size) = 0;
};

#endif  // RECDB_SERVER_ANSWER_SINK_H_
