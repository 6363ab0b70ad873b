// Small helpers for tests that start programs of their own: the time since
// a start, bounded, and the end of a child that overran its time.
#ifndef RECDB_TESTS_SUPPORT_CHILD_PROCESS_H_
#define RECDB_TESTS_SUPPORT_CHILD_PROCESS_H_

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

using TestClock = std::chrono::steady_clock;

inline long MsSince(TestClock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(TestClock::now() - start).count());
}

// Kills and reaps a child that is still there.
inline void KillAndReap(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// The argument vector execv wants; it points into `args`.
inline std::vector<char*> ArgvOf(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return argv;
}

#endif  // RECDB_TESTS_SUPPORT_CHILD_PROCESS_H_
