/*
 * Runs a dbserver in a child process that first moves into a fresh network namespace, and lets
 * test threads reach it by switching into that namespace. WaitUntilServing must succeed before
 * Inside, Enter, Request or Select, because it opens the namespace descriptor they switch to.
 */
#include "tests/e2e/machine.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/e2e/processes.h"
#include "tests/e2e/raw_client.h"
#include "tests/support/child_process.h"

using Clock = std::chrono::steady_clock;

bool BringLoopbackUp() {
  // The datagram socket only serves as a handle for the interface ioctls. The flags are read first
  // so that setting IFF_UP keeps the others.
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq request{};
  std::snprintf(request.ifr_name, IFNAMSIZ, "lo");
  bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags |= IFF_UP;
  up = up && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  close(fd);
  return up;
}

Machine::Machine(const std::string& store, const std::string& log, const std::vector<std::string>& extraArgs) :
    log_(log) {
  std::vector<std::string> args = {DBSERVER_PATH, "--store", store, "--workers", "8"};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  // argv is built before fork, so the child only opens the log, redirects output, unshares and
  // execs. Exit status 126 marks a failed namespace or loopback, and 127 a failed exec.
  std::vector<char*> argv = ArgvOf(args);
  pid_ = fork();
  if (pid_ == 0) {
    const int out = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out >= 0) dup2(out, STDERR_FILENO), dup2(out, STDOUT_FILENO);
    if (unshare(CLONE_NEWNET) != 0 || !BringLoopbackUp()) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
}

Machine::~Machine() {
  if (namespace_ >= 0) close(namespace_);
  KillAndReap(pid_);
}

bool Machine::WaitUntilServing(int timeoutMs) {
  const auto start = Clock::now();
  while (Clock::now() - start < std::chrono::milliseconds(timeoutMs)) {
    if (Log().find("dbserver: serving") != std::string::npos) {
      // Opening the server's namespace once it serves gives Inside and Enter a descriptor to setns
      // into.
      namespace_ = open(("/proc/" + std::to_string(pid_) + "/ns/net").c_str(), O_RDONLY | O_CLOEXEC);
      return namespace_ >= 0;
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child has exited and has been reaped here, so pid_ is cleared.
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void Machine::Inside(const std::function<void()>& work) const {
  // The thread's own namespace is saved so it can return after work. A failed assertion leaves
  // Inside without running work.
  const int home = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(home, 0);
  ASSERT_EQ(setns(namespace_, CLONE_NEWNET), 0);
  work();
  EXPECT_EQ(setns(home, CLONE_NEWNET), 0);
  close(home);
}

bool Machine::Enter() const { return setns(namespace_, CLONE_NEWNET) == 0; }

int Machine::Request(const std::string& text, std::string* payload) const {
  // Stays -1 if Inside could not switch into the namespace.
  int status = -1;
  Inside([&] { status = ::Request(text, 0, "", payload); });
  return status;
}

std::vector<std::string> Machine::Select(const std::string& criteria) const {
  std::vector<std::string> names;
  Inside([&] {
    int status = 0;
    names = SelectNames(criteria, 0, status);
    EXPECT_EQ(status, 0) << criteria;
  });
  return names;
}

std::string Machine::Log() const {
  std::ifstream in(log_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}
