/*
 * Double-buffers one answer. Begin loads the first piece, Sent moves through the front and Filled
 * marks the back as ready. The back moves to the front only when both have happened, in either
 * order.
 */
#include "server/connections/answer_buffers.h"

#include <utility>

void AnswerBuffers::Begin(std::string first, bool more) {
  front_ = std::move(first);
  sent_ = 0;
  back_.clear();
  state_ = more ? State::kSendingWhileFilling : State::kSendingLast;
}

void AnswerBuffers::Filled(bool last) {
  backIsLast_ = last;
  if (state_ == State::kSendingWhileFilling) {
    state_ = State::kSendingWithNextReady;
  } else if (state_ == State::kWaitingForFill) {
    SwapIn();
  }
}

void AnswerBuffers::Sent(std::size_t count) {
  sent_ += count;
  // A partial write only advances sent_; the state moves only once the whole front is out.
  if (sent_ < front_.size()) return;
  switch (state_) {
    case State::kSendingWhileFilling:
      state_ = State::kWaitingForFill;
      break;
    case State::kSendingWithNextReady:
      SwapIn();
      break;
    case State::kSendingLast:
      state_ = State::kFinished;
      break;
    default:
      break;
  }
}

bool AnswerBuffers::Sending() const {
  return state_ == State::kSendingWhileFilling || state_ == State::kSendingWithNextReady ||
         state_ == State::kSendingLast;
}

void AnswerBuffers::SwapIn() {
  // After the swap, back_ holds the front that was just sent, so clearing it leaves an empty
  // buffer for the next fill.
  front_.swap(back_);
  back_.clear();
  sent_ = 0;
  state_ = backIsLast_ ? State::kSendingLast : State::kSendingWhileFilling;
}
