#include "tests/e2e/processes.h"

#include <gtest/gtest.h>

#include "tests/e2e/raw_client.h"
#include "tests/support/child_process.h"
#include "tests/support/pg_cluster.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

bool OnPostgres() {
  const char* store = std::getenv("RECDB_E2E_STORE");
  return store != nullptr && std::string(store) == "postgresql";
}

// Without a cluster every test of a PostgreSQL run skips (fails under CI).
class PostgresRun : public ::testing::Environment {
 public:
  void SetUp() override {
    if (OnPostgres()) RECDB_NEED_PG_CLUSTER();
  }
};
const auto* const kPostgresRun = ::testing::AddGlobalTestEnvironment(new PostgresRun);

// The store a server on `dbPath` uses: the file itself, or on a PostgreSQL
// run a database of the cluster that stands for that file, so a server
// started again on the same file finds its records.
std::vector<std::string> StoreArguments(const std::string& dbPath) {
  if (!OnPostgres()) return {"--db", dbPath};
  static std::mutex lock;
  static std::map<std::string, std::string> databases;
  std::lock_guard<std::mutex> guard(lock);
  std::string& connection = databases[dbPath];
  std::string error;
  if (connection.empty()) connection = FreshPgDatabase(error);
  return {"--store", connection};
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
  const auto start = TestClock::now();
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
  std::vector<std::string> all = {DBSERVER_PATH};
  const std::vector<std::string> store = StoreArguments(dbPath);
  all.insert(all.end(), store.begin(), store.end());
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv = ArgvOf(all);
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    const int log = open(logPath_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    const int null = open("/dev/null", O_RDONLY);
    if (log >= 0) dup2(log, STDERR_FILENO), dup2(log, STDOUT_FILENO);
    if (null >= 0) dup2(null, STDIN_FILENO);
    if (setUp_ && !setUp_()) _exit(126);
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
  const auto start = TestClock::now();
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
  const auto start = TestClock::now();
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


ServerExit RunServerToExit(const std::vector<std::string>& args, const ChildSetUp& setUp, int timeoutMs) {
  ServerExit result;
  std::vector<std::string> all = {DBSERVER_PATH};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv = ArgvOf(all);
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return result;
  const pid_t pid = fork();
  if (pid < 0) {
    close(out[0]);
    close(out[1]);
    return result;
  }
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(out[1], STDERR_FILENO);
    const int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, STDIN_FILENO);
    if (setUp && !setUp()) _exit(126);
    unsetenv("DBSERVER_PASSWORD");
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  const auto start = TestClock::now();
  char buffer[4096];
  for (;;) {
    const long left = timeoutMs - MsSince(start);
    pollfd wait = {out[0], POLLIN, 0};
    if (left <= 0 || poll(&wait, 1, static_cast<int>(left)) <= 0) break;
    const ssize_t got = read(out[0], buffer, sizeof buffer);
    if (got <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(got));
  }
  close(out[0]);
  while (MsSince(start) < timeoutMs) {
    if (waitpid(pid, &result.status, WNOHANG) == pid) {
      result.exited = true;
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  KillAndReap(pid);
  return result;
}
