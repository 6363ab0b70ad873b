// The command line of dbcli.
//
// The client is driven by the requests it reads, not by options: the
// command line only answers --help and --version. Anything else is refused
// with a one-line reason and a hint, so a mistyped option never starts a
// session that silently ignores it. With no argument the client runs.
#ifndef RECDB_CLIENT_SHELL_COMMAND_LINE_H_
#define RECDB_CLIENT_SHELL_COMMAND_LINE_H_

#include <string>

enum class ClientAction {
  kRun,
  kShowHelp,
  kShowVersion,
  kRefuse,  // the reason is in ClientCommandLine::error
};

struct ClientCommandLine {
  ClientAction action = ClientAction::kRun;
  std::string error;
};

ClientCommandLine ReadClientCommandLine(int argc, const char* const* argv);

// What --help prints: what the client does, its options and one line per
// request word.
const char* ClientHelp();

// What follows the one-line reason of a refused command line.
const char* ClientUsageHint();

// "dbcli" and the release number, as --version prints it (no newline).
std::string ClientVersion();

// The one line a person at a terminal sees before the first prompt.
std::string ClientGreeting();

#endif  // RECDB_CLIENT_SHELL_COMMAND_LINE_H_
