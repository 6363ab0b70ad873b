#include "client_shell/terminal_line_input.h"

#include <signal.h>

// readline's headers rely on stdio being declared first.
#include <cstdio>

#include <readline/history.h>
#include <readline/readline.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "DBclient/interrupt.h"
#include "client_shell/hidden_line.h"
#include "client_shell/request_completion.h"
#include "client_shell/signal_gate.h"

namespace {

// readline asks for the matches one by one; they are found once per Tab.
std::vector<std::string> pendingMatches;

char* NextMatch(const char*, int state) {
  static std::size_t next = 0;
  if (state == 0) next = 0;
  if (next >= pendingMatches.size()) return nullptr;
  return strdup(pendingMatches[next++].c_str());
}

char** CompleteRequestWord(const char* text, int start, int) {
  rl_attempted_completion_over = 1;  // nothing but what the request allows
  const CompletionChoice choice = ChooseCompletion(std::string(rl_line_buffer, static_cast<std::size_t>(start)));
  if (choice.kind == CompletionChoice::Kind::kFileNames) {
    return rl_completion_matches(text, rl_filename_completion_function);
  }
  pendingMatches = MatchingWords(choice, text);
  // A `key=` word is followed by its value, not by a blank.
  if (pendingMatches.size() == 1 && pendingMatches.front().back() == '=') rl_completion_suppress_append = 1;
  return rl_completion_matches(text, NextMatch);
}

void OnInterruptSignal(int) { NoteInterrupt(); }

volatile std::sig_atomic_t suspendRequested = 0;

void OnSuspendSignal(int) { suspendRequested = 1; }

// Ctrl-Z is caught only while a line is edited: the terminal then gets its
// usual modes back before the client stops, and the line is redrawn when it
// goes on. Elsewhere it stops the client the usual way.
class SuspendHandling {
 public:
  SuspendHandling() {
    suspendRequested = 0;
    struct sigaction suspend;
    std::memset(&suspend, 0, sizeof suspend);
    suspend.sa_handler = OnSuspendSignal;
    sigemptyset(&suspend.sa_mask);
    sigaction(SIGTSTP, &suspend, &previous_);
  }
  ~SuspendHandling() { sigaction(SIGTSTP, &previous_, nullptr); }
  SuspendHandling(const SuspendHandling&) = delete;
  SuspendHandling& operator=(const SuspendHandling&) = delete;

 private:
  struct sigaction previous_;
};

// Called inside the signal gate, where SIGTSTP is blocked.
void StopUntilContinued() {
  struct sigaction stop;
  std::memset(&stop, 0, sizeof stop);
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  struct sigaction ours;
  sigaction(SIGTSTP, &stop, &ours);
  sigset_t suspend;
  sigemptyset(&suspend);
  sigaddset(&suspend, SIGTSTP);
  raise(SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &suspend, nullptr);  // the client stops here
  sigprocmask(SIG_BLOCK, &suspend, nullptr);
  sigaction(SIGTSTP, &ours, nullptr);
}

// Serves the signals other than Ctrl-C that came while a line is edited.
void ServeOtherSignals() {
  rl_check_signals();  // a window resize
  if (suspendRequested == 0) return;
  suspendRequested = 0;
  rl_deprep_terminal();
  StopUntilContinued();
  rl_prep_terminal(1);
  rl_forced_update_display();
}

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
  SuspendHandling suspendHandling;
  SignalGate gate;
  finishedLine = FinishedLine();
  rl_callback_handler_install(prompt.c_str(), OnLineFinished);
  while (!finishedLine.done) {
    ServeOtherSignals();
    const Wait wait = gate.WaitForInput(ServeOtherSignals);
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

}  // namespace

TerminalLineInput::TerminalLineInput(std::ostream& out) : out_(out) {
  rl_readline_name = "dbcli";
  rl_catch_signals = 0;  // SIGINT is ours; readline must not re-raise it
  rl_persistent_signal_handlers = 1;  // its resize handler then also wakes our wait
  rl_initialize();
  rl_attempted_completion_function = CompleteRequestWord;
  // Only the blank separates the words of a request.
  static char blank[] = " ";
  rl_completer_word_break_characters = blank;
  rl_basic_word_break_characters = blank;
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
    LineCollector collector(line, capacity);
    for (char c : request) collector.Add(c);
    return collector.Finish();
  }
}

LineStatus TerminalLineInput::ReadPassword(const std::string& prompt, char* line, std::size_t capacity) {
  out_ << prompt << std::flush;
  ClearInterrupt();
  const LineStatus status = ReadHiddenLine(line, capacity);
  out_ << '\n';
  return status;
}
