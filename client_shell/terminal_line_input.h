// The line input of an interactive session, used when standard input and
// standard output are both terminals.
//
// Requests are read with line editing (arrow keys, Ctrl-R search) and a
// history kept between runs (request_history.h); the prompt is shown as
// the stream version shows it. The password is read with echo off and never
// enters the history. Ctrl-C while a line is typed discards it and shows a
// fresh prompt (at the password prompt it cancels the login); Ctrl-D on an
// empty line ends the input; Ctrl-Z gives the terminal back in its usual
// modes and the line is redrawn on return. Tab completes the word being
// typed as the request allows (request_completion.h; Ctrl-V Tab types a
// tab) and pasted lines are carried out one by one, as on a pipe.
//
// For its lifetime the object owns the SIGINT handler, which only notes the
// interrupt (interrupt.h) and does not restart system calls, so a Ctrl-C
// also wakes a request that waits on the server. Make one at a time.
#ifndef RECDB_CLIENT_SHELL_TERMINAL_LINE_INPUT_H_
#define RECDB_CLIENT_SHELL_TERMINAL_LINE_INPUT_H_

#include <signal.h>

#include <ostream>

#include "client_shell/line_input.h"
#include "client_shell/request_history.h"

class TerminalLineInput : public LineInput {
 public:
  // `out` is the loop's output; it is flushed before each prompt.
  explicit TerminalLineInput(std::ostream& out);
  ~TerminalLineInput() override;
  TerminalLineInput(const TerminalLineInput&) = delete;
  TerminalLineInput& operator=(const TerminalLineInput&) = delete;

  LineStatus ReadRequest(const std::string& prompt, char* line, std::size_t capacity) override;
  LineStatus ReadPassword(const std::string& prompt, char* line, std::size_t capacity) override;

 private:
  std::ostream& out_;
  RequestHistory history_;
  struct sigaction previousInterruptAction_;
};

#endif  // RECDB_CLIENT_SHELL_TERMINAL_LINE_INPUT_H_
