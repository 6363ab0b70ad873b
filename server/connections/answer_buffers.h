// The two buffers of an answer: one going out while the other is filled.
//
// The loop's thread sends the front buffer; a storage job fills the back
// one with the next records. The state says who may touch what: while it
// is filling (kSendingWhileFilling, kWaitingForFill) the back buffer
// belongs to the job and nothing here reads it; Filled hands it back.
// Whatever the answer's size, it costs at most two buffers.
#ifndef RECDB_SERVER_CONNECTIONS_ANSWER_BUFFERS_H_
#define RECDB_SERVER_CONNECTIONS_ANSWER_BUFFERS_H_

#include <cstddef>
#include <string>
#include <string_view>

class AnswerBuffers {
 public:
  enum class State {
    kIdle,                  // no answer yet
    kSendingWhileFilling,   // the front goes out; a job fills the back
    kSendingWithNextReady,  // the front goes out; the back waits its turn
    kSendingLast,           // the front is the last piece
    kWaitingForFill,        // the front is out; the job is not done yet
    kFinished,              // everything went out
  };

  // The answer starts with `first`; `more` when records are still to come
  // (a fill job must then start).
  void Begin(std::string first, bool more);
  // The fill job's buffer; only while Filling().
  std::string& back() { return back_; }
  // The fill job is done; `last` when it reached the end of the records.
  void Filled(bool last);
  // `count` more bytes of the front went out.
  void Sent(std::size_t count);

  std::string_view Unsent() const { return std::string_view(front_).substr(sent_); }
  bool Sending() const;
  bool Filling() const { return state_ == State::kSendingWhileFilling || state_ == State::kWaitingForFill; }
  State state() const { return state_; }

 private:
  void SwapIn();

  State state_ = State::kIdle;
  std::string front_;
  std::string back_;
  std::size_t sent_ = 0;
  bool backIsLast_ = false;
};

#endif  // RECDB_SERVER_CONNECTIONS_ANSWER_BUFFERS_H_
