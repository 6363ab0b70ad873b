#include "terminal_line_input.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

// readline's headers rely on stdio being declared first.
#include <cstdio>

#include <readline/history.h>
#include <readline/readline.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "interrupt.h"

namespace {

void OnInterruptSignal(int) { NoteInterrupt(); }

enum class Wait { kReady, kInterrupted, kFailed };

// Keeps SIGINT blocked for its scope and lets it through only while waiting
// for input, so a Ctrl-C is either seen before the wait or ends the wait:
// it can never slip in between and leave the reader blocked.
class InterruptGate {
 public:
  InterruptGate() {
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    sigprocmask(SIG_BLOCK, &interrupt, &saved_);
    waitMask_ = saved_;
    sigdelset(&waitMask_, SIGINT);
  }
  ~InterruptGate() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  InterruptGate(const InterruptGate&) = delete;
  InterruptGate& operator=(const InterruptGate&) = delete;

  // `onOtherSignal` runs when another signal (a window resize) ends the wait.
  Wait WaitForInput(void (*onOtherSignal)() = nullptr) {
    for (;;) {
      if (InterruptRequested()) return Wait::kInterrupted;
      pollfd input{STDIN_FILENO, POLLIN, 0};
      const int ready = ppoll(&input, 1, nullptr, &waitMask_);
      if (ready > 0) return InterruptPending() ? Wait::kInterrupted : Wait::kReady;
      if (ready < 0 && errno != EINTR) return Wait::kFailed;
      if (onOtherSignal != nullptr && !InterruptRequested()) onOtherSignal();
    }
  }

 private:
  // A poll that finds input ready keeps a Ctrl-C that came with it blocked;
  // the Ctrl-C must win, or keys typed after it would edit the line it
  // abandoned. Letting the signal through for a moment delivers it.
  bool InterruptPending() {
    sigprocmask(SIG_SETMASK, &waitMask_, nullptr);
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    sigprocmask(SIG_BLOCK, &interrupt, nullptr);
    return InterruptRequested();
  }

  sigset_t saved_;
  sigset_t waitMask_;
};

// readline's callback interface hands the finished line to a plain
// function; it lands here for the one read in progress.
struct FinishedLine {
  bool done = false;
  char* text = nullptr;  // null: the input ended
};
FinishedLine finishedLine;

void OnLineFinished(char* text) {
  finishedLine.done = true;
  finishedLine.text = text;
  // Removed at once, or readline would show the prompt again straight away.
  rl_callback_handler_remove();
}

// Leaves the abandoned line on the screen as it stood (a search ended
// first), marked with ^C, and moves below it.
void AbandonEditedLine() {
  rl_callback_sigcleanup();
  rl_free_line_state();
  rl_point = rl_end;
  rl_redisplay();
  rl_echo_signal_char(SIGINT);
  rl_replace_line("", 0);
  rl_callback_handler_remove();
  rl_crlf();
  rl_on_new_line();
  std::fflush(rl_outstream);
}

enum class Edited { kLine, kInterrupted, kEnd };

Edited ReadEditedLine(const std::string& prompt, std::string& text) {
  InterruptGate gate;
  finishedLine = FinishedLine();
  rl_callback_handler_install(prompt.c_str(), OnLineFinished);
  while (!finishedLine.done) {
    const Wait wait = gate.WaitForInput(rl_check_signals);
    if (wait == Wait::kInterrupted) {
      AbandonEditedLine();
      return Edited::kInterrupted;
    }
    if (wait == Wait::kFailed) {
      rl_callback_handler_remove();
      return Edited::kEnd;
    }
    rl_callback_read_char();
  }
  std::fflush(rl_outstream);
  if (finishedLine.text == nullptr) return Edited::kEnd;
  text = finishedLine.text;
  std::free(finishedLine.text);
  return Edited::kLine;
}

// Reads one line as the terminal delivers it (canonical mode), keeping what
// fits and discarding the rest of an over-long line.
LineStatus ReadPlainLine(char* line, std::size_t capacity) {
  InterruptGate gate;
  std::size_t length = 0;
  bool anyByte = false;
  bool tooLong = false;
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
    // editor had the terminal in raw mode arrive untranslated.
    if (c == '\n' || c == '\r') break;
    if (length + 1 < capacity) {
      line[length++] = c;
    } else {
      tooLong = true;
    }
  }
  line[tooLong ? 0 : length] = '\0';
  return tooLong ? LineStatus::kTooLong : LineStatus::kOk;
}

// Echo off while the line is read, the closing newline included: the
// caller moves to the next line itself, also for a line typed ahead.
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

}  // namespace

TerminalLineInput::TerminalLineInput(std::ostream& out) : out_(out) {
  rl_readline_name = "dbcli";
  rl_catch_signals = 0;  // SIGINT is ours; readline must not re-raise it
  rl_persistent_signal_handlers = 1;  // its resize handler then also wakes our wait
  rl_initialize();
  rl_bind_key('\t', rl_insert);
  // Pasted lines are carried out one by one, as typed lines are.
  rl_variable_bind("enable-bracketed-paste", "off");

  struct sigaction interrupt;
  std::memset(&interrupt, 0, sizeof interrupt);
  interrupt.sa_handler = OnInterruptSignal;
  sigemptyset(&interrupt.sa_mask);
  interrupt.sa_flags = 0;  // no SA_RESTART: a blocked socket call must wake up
  sigaction(SIGINT, &interrupt, &previousInterruptAction_);
}

TerminalLineInput::~TerminalLineInput() { sigaction(SIGINT, &previousInterruptAction_, nullptr); }

LineStatus TerminalLineInput::ReadRequest(const std::string& prompt, char* line, std::size_t capacity) {
  out_.flush();
  for (;;) {
    ClearInterrupt();
    std::string text;
    const Edited edited = ReadEditedLine(prompt, text);
    if (edited == Edited::kEnd) return LineStatus::kEnd;
    if (edited == Edited::kInterrupted) continue;
    std::size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
    if (start == text.size()) continue;
    const std::string request = text.substr(start);
    history_.Remember(request);
    if (request.size() + 1 > capacity) {
      line[0] = '\0';
      return LineStatus::kTooLong;
    }
    std::memcpy(line, request.c_str(), request.size() + 1);
    return LineStatus::kOk;
  }
}

LineStatus TerminalLineInput::ReadPassword(const std::string& prompt, char* line, std::size_t capacity) {
  out_ << prompt << std::flush;
  ClearInterrupt();
  const LineStatus status = ReadHiddenLine(line, capacity);
  out_ << '\n';
  return status;
}
