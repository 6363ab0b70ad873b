#include "client_shell/hidden_line.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "client_shell/signal_gate.h"

namespace {

// Reads one line as the terminal delivers it (canonical mode), keeping what
// fits and discarding the rest of an over-long line.
LineStatus ReadPlainLine(char* line, std::size_t capacity) {
  SignalGate gate;
  LineCollector collector(line, capacity);
  bool anyByte = false;
  for (;;) {
    const Wait wait = gate.WaitForInput();
    if (wait == Wait::kInterrupted) return LineStatus::kCancelled;
    if (wait == Wait::kFailed) return LineStatus::kEnd;
    char c = 0;
    const ssize_t got = read(STDIN_FILENO, &c, 1);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) {
      if (!anyByte) return LineStatus::kEnd;
      break;  // the input ended inside the line: take what came
    }
    anyByte = true;
    // A carriage return ends the line too: lines typed ahead while the
    // line editor had the terminal in raw mode arrive untranslated.
    if (c == '\n' || c == '\r') break;
    collector.Add(c);
  }
  return collector.Finish();
}

}  // namespace

LineStatus ReadHiddenLine(char* line, std::size_t capacity) {
  termios shown;
  const bool canHide = tcgetattr(STDIN_FILENO, &shown) == 0;
  if (canHide) {
    termios hidden = shown;
    hidden.c_lflag &= ~(ECHO | ECHONL);
    tcsetattr(STDIN_FILENO, TCSANOW, &hidden);
  }
  const LineStatus status = ReadPlainLine(line, capacity);
  if (canHide) tcsetattr(STDIN_FILENO, TCSANOW, &shown);
  return status;
}
