/*
 * Runs a ScriptedServer in a forked child process, with the script built in the child by
 * makeScript. Two pipes coordinate the two processes. The child writes one byte on the ready pipe
 * once the server listens and holds its script. It then stays up until reading the stop pipe gives
 * end of file, which happens when the parent's destructor closes the write end.
 */
#include "tests/support/scripted_server_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

constexpr int kReadyWaitMs = 15000;  // the port may still be held by a test before
constexpr unsigned kChildTimeLimitSeconds = 120;
constexpr auto kExitWait = std::chrono::seconds(10);

// alarm ends the child through the default SIGALRM action if the parent never lets it go. _exit
// skips the exit handlers inherited from the parent, after the server's destructor has run at the
// end of its scope.
[[noreturn]] void RunChild(int readyFd, int stopFd, const std::function<std::vector<ScriptedAnswer>()>& makeScript) {
  alarm(kChildTimeLimitSeconds);
  int code = 0;
  try {
    ScriptedServer server;
    server.Script(makeScript());
    if (write(readyFd, "r", 1) != 1) code = 1;
    char byte;
    // Nothing is ever written to the stop pipe; read returns 0 once the parent closes its end.
    while (code == 0 && read(stopFd, &byte, 1) != 0) {
    }
  } catch (...) {
    code = 1;
  }
  _exit(code);
}

}  // namespace

ScriptedServerProcess::ScriptedServerProcess(const std::function<std::vector<ScriptedAnswer>()>& makeScript) {
  int readyPipe[2];
  int stopPipe[2];
  if (pipe2(readyPipe, O_CLOEXEC) != 0) return;
  if (pipe2(stopPipe, O_CLOEXEC) != 0) {
    close(readyPipe[0]);
    close(readyPipe[1]);
    return;
  }
  child_ = fork();
  if (child_ == 0) {
    // Each process closes the ends it does not use, so the stop pipe's end of file depends only on
    // the parent's write end.
    close(readyPipe[0]);
    close(stopPipe[1]);
    RunChild(readyPipe[1], stopPipe[0], makeScript);
  }
  close(readyPipe[1]);
  close(stopPipe[0]);
  if (child_ < 0) {
    close(readyPipe[0]);
    close(stopPipe[1]);
    return;
  }
  stopFd_ = stopPipe[1];
  pollfd p{readyPipe[0], POLLIN, 0};
  char byte = 0;
  // Ready only if the byte arrives within kReadyWaitMs. A child that exits early gives end of
  // file, so read returns 0 and the process is not ready.
  ready_ = poll(&p, 1, kReadyWaitMs) == 1 && read(readyPipe[0], &byte, 1) == 1;
  close(readyPipe[0]);
}

ScriptedServerProcess::~ScriptedServerProcess() {
  // Closing the stop pipe tells the child to shut its server down and exit.
  if (stopFd_ >= 0) close(stopFd_);
  if (child_ <= 0) return;
  const auto giveUp = std::chrono::steady_clock::now() + kExitWait;
  // Polls every 10 ms up to kExitWait, then kills the child and reaps it so no zombie stays
  // behind.
  while (waitpid(child_, nullptr, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > giveUp) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}
