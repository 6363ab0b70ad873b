/*
 * Flush sends the pending bytes in one sink write and always clears them.
 */
#include "answer_sink.h"

bool AnswerBuffer::Flush() {
  if (pending_.empty()) return true;
  const bool delivered = sink_.Write(pending_.data(), pending_.size());
  pending_.clear();
  return delivered;
}
