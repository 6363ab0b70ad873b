// Real dbserver and dbcli processes for end-to-end tests.
//
// ServerProcess starts build/dbserver on a database file of a temporary
// folder and waits (bounded) until it accepts connections; its destructor
// kills it if it still runs, so a failing test leaves no server behind.
// RunClient feeds lines to build/dbcli through a pipe and collects what it
// prints, killing it when it overruns its time.
#ifndef RECDB_TESTS_E2E_PROCESSES_H_
#define RECDB_TESTS_E2E_PROCESSES_H_

#include <sys/types.h>

#include <string>
#include <vector>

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

  // Starts the server with `--db dbPath` and `args`; `password` (when not
  // empty) goes through the environment. Waits (up to a minute) while
  // another program holds the port; false when the server did not come up.
  bool Start(const std::string& dbPath, const std::vector<std::string>& args = {}, const std::string& password = "");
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
};

struct ClientRun {
  std::string output;
  bool exited = false;  // ended by itself within the time
  int exitCode = -1;
};

// Runs dbcli in `workDir` with `input` on its standard input.
ClientRun RunClient(const std::string& input, const std::string& workDir, int timeoutMs = 20000);

// True when something accepts connections on 127.0.0.1:5555.
bool PortAnswers();

#endif  // RECDB_TESTS_E2E_PROCESSES_H_
