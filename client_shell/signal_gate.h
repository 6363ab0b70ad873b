// Waiting for keys on the terminal without losing a Ctrl-C or a Ctrl-Z.
//
// For its scope a SignalGate keeps SIGINT and SIGTSTP blocked and lets them
// through only while it waits for input, so such a signal is either seen
// before the wait or ends it: it can never slip in between a check and the
// wait and leave the reader asleep. A Ctrl-C counts once the SIGINT handler
// has noted it (interrupt.h); it wins over keys that arrive with it.
#ifndef RECDB_CLIENT_SHELL_SIGNAL_GATE_H_
#define RECDB_CLIENT_SHELL_SIGNAL_GATE_H_

#include <signal.h>

enum class Wait {
  kReady,        // standard input has something to read
  kInterrupted,  // Ctrl-C
  kFailed,       // waiting on standard input failed
};

class SignalGate {
 public:
  SignalGate();
  ~SignalGate();
  SignalGate(const SignalGate&) = delete;
  SignalGate& operator=(const SignalGate&) = delete;

  // Waits on standard input. `onOtherSignal`, when given, runs each time
  // another signal (a resize, a Ctrl-Z) ends the wait; then it goes on.
  Wait WaitForInput(void (*onOtherSignal)() = nullptr);

 private:
  bool InterruptPending();

  sigset_t saved_;     // the mask outside the gate
  sigset_t waitMask_;  // the mask while waiting: the gated signals open
};

#endif  // RECDB_CLIENT_SHELL_SIGNAL_GATE_H_
