// A scripted server in a child process, for tests that measure the client.
//
// The child owns the server and everything it keeps (every frame it
// received, its thread), so the test process holds only the client's own
// memory and descriptors plus the two pipe ends of this handle. The child
// ends when the handle goes, and by itself after a time limit.
#ifndef RECDB_TESTS_SUPPORT_SCRIPTED_SERVER_PROCESS_H_
#define RECDB_TESTS_SUPPORT_SCRIPTED_SERVER_PROCESS_H_

#include <sys/types.h>

#include <functional>
#include <vector>

#include "tests/support/scripted_server.h"

class ScriptedServerProcess {
 public:
  // Forks; the child builds the script with `makeScript`, listens and
  // answers. Returns once the child listens, or ready() is false.
  explicit ScriptedServerProcess(const std::function<std::vector<ScriptedAnswer>()>& makeScript);
  ~ScriptedServerProcess();
  ScriptedServerProcess(const ScriptedServerProcess&) = delete;
  ScriptedServerProcess& operator=(const ScriptedServerProcess&) = delete;

  bool ready() const { return ready_; }

 private:
  pid_t child_ = -1;
  int stopFd_ = -1;  // the child runs until this pipe closes
  bool ready_ = false;
};

#endif  // RECDB_TESTS_SUPPORT_SCRIPTED_SERVER_PROCESS_H_
