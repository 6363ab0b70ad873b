// Real dbserver and dbcli processes for end-to-end tests.
//
// ServerProcess starts build/dbserver on a database file of a temporary
// folder and waits (bounded) until it accepts connections; its destructor
// kills it if it still runs, so a failing test leaves no server behind.
// RunClient (client_program.h) drives build/dbcli beside it.
#ifndef RECDB_TESTS_E2E_PROCESSES_H_
#define RECDB_TESTS_E2E_PROCESSES_H_

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// Runs in a server's child process between fork and exec, once its output
// is set up, to start it under other conditions (another user, a lower
// limit, a disk of its own); false gives up the start.
using ChildSetUp = std::function<bool()>;

#include "tests/support/client_program.h"

// A fresh temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

class ServerProcess {
 public:
  ServerProcess() = default;
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Starts the server with `--db dbPath` and `args` (under
  // RECDB_E2E_STORE=postgresql on a database of the test cluster that
  // stands for `dbPath`); `password` (when not
  // empty) goes through the environment. Waits (up to a minute) while
  // another program holds the port; false when the server did not come up.
  bool Start(const std::string& dbPath, const std::vector<std::string>& args = {}, const std::string& password = "");
  // Used by the following starts.
  void SetChildSetUp(ChildSetUp setUp) { setUp_ = std::move(setUp); }
  void Signal(int signal);
  // Waits up to `timeoutMs` for the process to end; true with its exit
  // status in `status` (as waitpid gives it) when it did.
  bool WaitForExit(int timeoutMs, int& status);
  bool running() const { return pid_ > 0; }
  // What the server wrote on its error output.
  std::string Log() const;

 private:
  bool Launch(const std::string& dbPath, const std::vector<std::string>& args, const std::string& password);

  pid_t pid_ = -1;
  std::string logPath_;
  ChildSetUp setUp_;
};

struct ServerExit {
  bool exited = false;  // ended by itself within the time
  int status = -1;      // as waitpid gives it
  std::string output;   // standard output and error
};

// Runs dbserver with exactly `args` until it ends by itself, for at most
// `timeoutMs` (then it is killed); for the starts that must be refused.
ServerExit RunServerToExit(const std::vector<std::string>& args, const ChildSetUp& setUp = nullptr,
                           int timeoutMs = 10000);

// True when something accepts connections on 127.0.0.1:5555.
bool PortAnswers();

#endif  // RECDB_TESTS_E2E_PROCESSES_H_
