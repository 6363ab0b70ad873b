// The command line of dbcli.
//
// Without options the client reads its requests from the standard input,
// as a terminal session or a plain transcript. Options give it requests of
// their own (-c, -f), make a script stop at its first failure (--bail),
// bound the wait for the server (--timeout) and the size of a selection
// (--max-selection), and name a password file. Options follow getopt_long's
// conventions (--opt=V and --opt V, bundled short options, -- ends the
// options). A bad option or value is refused with a one-line reason and a
// hint, so a mistyped option never starts a session that ignores it.
#ifndef RECDB_CLIENT_SHELL_COMMAND_LINE_H_
#define RECDB_CLIENT_SHELL_COMMAND_LINE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "DBclient/exchange_settings.h"

enum class ClientAction {
  kRun,
  kShowHelp,
  kShowVersion,
  kRefuse,  // the reason is in ClientCommandLine::error
};

// Where the requests of a script come from, in the order given.
struct ScriptSource {
  enum class Kind { kRequest, kFile };
  Kind kind;
  std::string text;  // the request line, or the file name ("-": standard input)
};

struct ClientCommandLine {
  ClientAction action = ClientAction::kRun;
  std::string error;
  std::vector<ScriptSource> script;  // empty: the requests come from the standard input
  bool bail = false;
  int timeoutSeconds = 30;
  std::string passwordFile;  // empty: none
  bool selectionLimitGiven = false;
  SelectionLimit selectionLimit;
};

ClientCommandLine ReadClientCommandLine(int argc, char* const* argv);

// Reads a --max-selection value: a count of records, or of bytes when a
// unit follows (B, K, M, G; powers of 1024). False for anything else,
// zero included.
bool ReadSelectionLimit(const std::string& text, SelectionLimit& limit);

// The selection limit when none is given: a share of the machine's memory.
SelectionLimit DefaultSelectionLimit();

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
