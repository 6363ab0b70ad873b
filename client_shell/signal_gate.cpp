#include "client_shell/signal_gate.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "DBclient/interrupt.h"

namespace {

sigset_t GatedSignals() {
  sigset_t gated;
  sigemptyset(&gated);
  sigaddset(&gated, SIGINT);
  sigaddset(&gated, SIGTSTP);
  return gated;
}

}  // namespace

SignalGate::SignalGate() {
  const sigset_t gated = GatedSignals();
  sigprocmask(SIG_BLOCK, &gated, &saved_);
  waitMask_ = saved_;
  sigdelset(&waitMask_, SIGINT);
  sigdelset(&waitMask_, SIGTSTP);
}

SignalGate::~SignalGate() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }

Wait SignalGate::WaitForInput(void (*onOtherSignal)()) {
  for (;;) {
    if (InterruptRequested()) return Wait::kInterrupted;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = ppoll(&input, 1, nullptr, &waitMask_);
    if (ready > 0) return InterruptPending() ? Wait::kInterrupted : Wait::kReady;
    if (ready < 0 && errno != EINTR) return Wait::kFailed;
    if (onOtherSignal != nullptr && !InterruptRequested()) onOtherSignal();
  }
}

// A poll that finds input ready leaves a signal that came with it blocked.
// Opening the gate for a moment delivers it, so a Ctrl-C is not overtaken
// by the keys typed after it.
bool SignalGate::InterruptPending() {
  sigprocmask(SIG_SETMASK, &waitMask_, nullptr);
  const sigset_t gated = GatedSignals();
  sigprocmask(SIG_BLOCK, &gated, nullptr);
  return InterruptRequested();
}
