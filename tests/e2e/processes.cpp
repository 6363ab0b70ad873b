#include "processes.h"

#include "raw_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ftw.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

long MsSince(Clock::time_point start) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Kills and reaps a child that is still there.
void KillAndReap(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

std::vector<char*> ArgvOf(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return argv;
}

}  // namespace

TempFolder::TempFolder() {
  char pattern[] = "/tmp/recdb-e2e-XXXXXX";
  const char* dir = mkdtemp(pattern);
  path_ = dir != nullptr ? dir : "";
}

TempFolder::~TempFolder() {
  if (!path_.empty()) nftw(path_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

bool PortAnswers() {
  const int fd = ConnectToServer();
  if (fd < 0) return false;
  close(fd);
  return true;
}

ServerProcess::~ServerProcess() {
  KillAndReap(pid_);
  if (!logPath_.empty()) unlink(logPath_.c_str());
}

bool ServerProcess::Start(const std::string& dbPath, const std::vector<std::string>& args,
                          const std::string& password) {
  if (pid_ > 0) return false;
  logPath_ = dbPath + ".log";
  // The port is shared by everything on this machine: wait for it to be
  // free, and try again when another program took it just before us.
  const auto start = Clock::now();
  while (MsSince(start) < 60000) {
    if (PortAnswers()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    if (Launch(dbPath, args, password)) return true;
  }
  return false;
}

bool ServerProcess::Launch(const std::string& dbPath, const std::vector<std::string>& args,
                           const std::string& password) {
  std::vector<std::string> all = {DBSERVER_PATH, "--db", dbPath};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv = ArgvOf(all);
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    const int log = open(logPath_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    const int null = open("/dev/null", O_RDONLY);
    if (log >= 0) dup2(log, STDERR_FILENO), dup2(log, STDOUT_FILENO);
    if (null >= 0) dup2(null, STDIN_FILENO);
    if (password.empty()) {
      unsetenv("DBSERVER_PASSWORD");
    } else {
      setenv("DBSERVER_PASSWORD", password.c_str(), 1);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  pid_ = pid;
  const std::string earlierLog = Log();
  const auto start = Clock::now();
  while (MsSince(start) < 10000) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      return false;
    }
    // The port may answer for another program; only the server's own
    // word says that it is the one listening.
    if (Log().find("dbserver: serving", earlierLog.size()) != std::string::npos && PortAnswers()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  KillAndReap(pid_);
  pid_ = -1;
  return false;
}

void ServerProcess::Signal(int signal) {
  if (pid_ > 0) kill(pid_, signal);
}

bool ServerProcess::WaitForExit(int timeoutMs, int& status) {
  const auto start = Clock::now();
  while (pid_ > 0) {
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      return true;
    }
    if (MsSince(start) >= timeoutMs) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

std::string ServerProcess::Log() const {
  std::ifstream in(logPath_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

ClientRun RunClient(const std::string& input, const std::string& workDir, int timeoutMs) {
  ClientRun run;
  int toClient[2];
  int fromClient[2];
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
    if (chdir(workDir.c_str()) != 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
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
  if (input.empty()) {
    close(inFd);
    inFd = -1;
  }
  const auto start = Clock::now();
  bool outputOpen = true;
  while (outputOpen && MsSince(start) < timeoutMs) {
    pollfd fds[2] = {{fromClient[0], POLLIN, 0}, {inFd, POLLOUT, 0}};
    if (poll(fds, inFd >= 0 ? 2 : 1, 100) < 0 && errno != EINTR) break;
    if (fds[0].revents != 0) {
      char buffer[65536];
      const ssize_t got = read(fromClient[0], buffer, sizeof buffer);
      if (got > 0) run.output.append(buffer, static_cast<std::size_t>(got));
      if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) outputOpen = false;
    }
    if (inFd >= 0 && fds[1].revents != 0) {
      const ssize_t put = write(inFd, input.data() + written, input.size() - written);
      if (put > 0) written += static_cast<std::size_t>(put);
      if (written == input.size() || (put < 0 && errno != EAGAIN && errno != EINTR)) {
        close(inFd);
        inFd = -1;
      }
    }
  }
  if (inFd >= 0) close(inFd);
  close(fromClient[0]);
  int status = 0;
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
