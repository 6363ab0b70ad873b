// Runs the built dbcli as a user's pipe would: lines on its standard
// input, everything it prints (standard output and error) collected, and
// killed when it overruns its time. The one way tests drive the program.
#ifndef RECDB_TESTS_SUPPORT_CLIENT_PROGRAM_H_
#define RECDB_TESTS_SUPPORT_CLIENT_PROGRAM_H_

#include <string>

struct ClientRun {
  std::string output;
  bool exited = false;  // ended by itself within the time
  int exitCode = -1;
};

// Runs dbcli in `workDir` with `input` on its standard input.
ClientRun RunClient(const std::string& input, const std::string& workDir, int timeoutMs = 20000);

#endif  // RECDB_TESTS_SUPPORT_CLIENT_PROGRAM_H_
