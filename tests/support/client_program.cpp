/*
 * Starts the program at DBCLI_PATH as a child, with one pipe as its standard input and another
 * shared by its standard output and error. A single poll loop writes the input and reads the
 * output until the child closes its output or the time runs out. The child is then waited for
 * within the same deadline, and killed and reaped if it overran. The returned ClientRun keeps all
 * output gathered, and sets exited and exitCode only when the child ended by itself.
 */
#include "tests/support/client_program.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"

ClientRun RunClient(const std::string& input, const std::string& workDir, int timeoutMs) {
  ClientRun run;
  int toClient[2];
  int fromClient[2];
  // O_CLOEXEC keeps the parent's pipe ends out of the started program; the dup2 copies made in the
  // child do not carry the flag.
  if (pipe2(toClient, O_CLOEXEC) != 0) return run;
  if (pipe2(fromClient, O_CLOEXEC) != 0) {
    close(toClient[0]);
    close(toClient[1]);
    return run;
  }
  std::vector<std::string> all = {DBCLI_PATH};
  std::vector<char*> argv = ArgvOf(all);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(toClient[0], STDIN_FILENO);
    dup2(fromClient[1], STDOUT_FILENO);
    dup2(fromClient[1], STDERR_FILENO);
    // Exit codes 126 (folder not entered) and 127 (exec failed) reach the test as exitCode.
    if (chdir(workDir.c_str()) != 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // The parent closes the child's ends, so reading fromClient sees end of file once the child and
  // its copies are gone.
  close(toClient[0]);
  close(fromClient[1]);
  if (pid < 0) {
    close(toClient[1]);
    close(fromClient[0]);
    return run;
  }
  // Writes the input and reads the output together, so neither pipe can
  // fill up and stall the other.
  fcntl(toClient[1], F_SETFL, O_NONBLOCK);
  std::size_t written = 0;
  int inFd = toClient[1];
  // With no input, closing standard input at once gives the child end of file right away.
  if (input.empty()) {
    close(inFd);
    inFd = -1;
  }
  const auto start = TestClock::now();
  bool outputOpen = true;
  while (outputOpen && MsSince(start) < timeoutMs) {
    // When inFd is -1 only the first entry is polled; the 100 ms timeout lets the loop recheck the
    // deadline.
    pollfd fds[2] = {{fromClient[0], POLLIN, 0}, {inFd, POLLOUT, 0}};
    if (poll(fds, inFd >= 0 ? 2 : 1, 100) < 0 && errno != EINTR) break;
    if (fds[0].revents != 0) {
      char buffer[65536];
      const ssize_t got = read(fromClient[0], buffer, sizeof buffer);
      if (got > 0) run.output.append(buffer, static_cast<std::size_t>(got));
      // A read of 0 means every writer has closed, so the child has finished its output.
      if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) outputOpen = false;
    }
    if (inFd >= 0 && fds[1].revents != 0) {
      const ssize_t put = write(inFd, input.data() + written, input.size() - written);
      if (put > 0) written += static_cast<std::size_t>(put);
      // Once all input is written, or the write fails for good, closing the pipe gives the child
      // end of file.
      if (written == input.size() || (put < 0 && errno != EAGAIN && errno != EINTR)) {
        close(inFd);
        inFd = -1;
      }
    }
  }
  if (inFd >= 0) close(inFd);
  close(fromClient[0]);
  int status = 0;
  // Polls every 5 ms within the deadline; a child ended by a signal reports exitCode -1.
  while (MsSince(start) < timeoutMs) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      run.exited = true;
      run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return run;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  KillAndReap(pid);
  return run;
}
