// Where the command loop takes its lines from.
//
// A LineInput shows a prompt and delivers one line. The stream version
// reads any std::istream (a pipe, a file, a test's string); the terminal
// version adds line editing and history. Both refuse an over-long line as
// a whole, after discarding the rest of it, so no part of it is acted on.
#ifndef RECDB_CLIENT_SHELL_LINE_INPUT_H_
#define RECDB_CLIENT_SHELL_LINE_INPUT_H_

#include <cstddef>
#include <istream>
#include <ostream>
#include <string>

enum class LineStatus {
  kOk,         // the line is in the buffer, zero-terminated
  kTooLong,    // the line did not fit; it has been discarded
  kEnd,        // the input has ended (or failed) before a line began
  kCancelled,  // the user abandoned the line (Ctrl-C on a terminal); nothing was read
};

// Gathers one line, byte by byte, into a caller's buffer of `capacity`
// bytes. The bytes that fit are kept; once one does not, the line is too
// long: Finish leaves the buffer empty and says so. Every reader of lines
// cuts them this way.
class LineCollector {
 public:
  LineCollector(char* line, std::size_t capacity) : line_(line), capacity_(capacity) {}

  void Add(char c) {
    if (length_ + 1 < capacity_) {
      line_[length_++] = c;
    } else {
      tooLong_ = true;  // the caller keeps consuming: the rest is discarded
    }
  }
  // Terminates the line; kOk, or kTooLong with the buffer empty.
  LineStatus Finish() {
    line_[tooLong_ ? 0 : length_] = '\0';
    return tooLong_ ? LineStatus::kTooLong : LineStatus::kOk;
  }

 private:
  char* line_;
  std::size_t capacity_;
  std::size_t length_ = 0;
  bool tooLong_ = false;
};

class LineInput {
 public:
  virtual ~LineInput() = default;

  // Shows `prompt`, skips white space (blank lines included) and reads the
  // rest of the line into `line` (at most capacity - 1 characters).
  virtual LineStatus ReadRequest(const std::string& prompt, char* line, std::size_t capacity) = 0;
  // Shows `prompt` and reads the next line unchanged, blanks kept.
  virtual LineStatus ReadPassword(const std::string& prompt, char* line, std::size_t capacity) = 0;
};

class StreamLineInput : public LineInput {
 public:
  // Prompts go to `prompts`, flushed before each read.
  StreamLineInput(std::istream& in, std::ostream& prompts);

  LineStatus ReadRequest(const std::string& prompt, char* line, std::size_t capacity) override;
  LineStatus ReadPassword(const std::string& prompt, char* line, std::size_t capacity) override;

 private:
  LineStatus ReadRestOfLine(char* line, std::size_t capacity);

  std::istream& in_;
  std::ostream& prompts_;
};

#endif  // RECDB_CLIENT_SHELL_LINE_INPUT_H_
