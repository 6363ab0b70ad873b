// dbcli: the console client of the record database.
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "DBclient/exchange_settings.h"
#include "DBclient/session_credentials.h"
#include "client_shell/command_line.h"
#include "client_shell/command_loop.h"
#include "client_shell/line_input.h"
#include "client_shell/listing_pager.h"
#include "client_shell/script_input.h"
#include "client_shell/start_password.h"
#include "client_shell/terminal_line_input.h"

namespace {

// Prints the reason with the dbcli prefix to standard error, followed by the usage hint when
// asked. Returns 2 as the process's exit code.
int Refuse(const std::string& reason, bool withHint) {
  std::fprintf(stderr, "dbcli: %s\n%s", reason.c_str(), withHint ? ClientUsageHint() : "");
  return 2;
}

// Copies the timeout and selection limit from the command line into the process-wide exchange
// settings. Without an explicit limit, the default applies.
void ApplySettings(const ClientCommandLine& commandLine) {
  ExchangeSettings& settings = SessionExchangeSettings();
  settings.answerTimeoutSeconds = commandLine.timeoutSeconds;
  settings.selectionLimit = commandLine.selectionLimitGiven ? commandLine.selectionLimit : DefaultSelectionLimit();
}

}  // namespace

int main(int argc, char** argv) {
  const ClientCommandLine commandLine = ReadClientCommandLine(argc, argv);
  switch (commandLine.action) {
    case ClientAction::kShowHelp:
      std::fputs(ClientHelp(), stdout);
      return 0;
    case ClientAction::kShowVersion:
      std::printf("%s\n", ClientVersion().c_str());
      return 0;
    case ClientAction::kRefuse:
      return Refuse(commandLine.error, true);
    case ClientAction::kRun:
      break;
  }
  std::string error;
  // The start password is loaded into psswrdcli before any request runs. A failure ends the run
  // without the usage hint.
  if (!LoadStartPassword(commandLine.passwordFile, psswrdcli, error)) return Refuse(error, false);
  ApplySettings(commandLine);
  // From here on, std::cin and std::cout buffer independently of C stdio.
  std::ios::sync_with_stdio(false);
  LoopOptions options;
  options.outputIsTerminal = isatty(STDOUT_FILENO) == 1;
  options.reasons = &std::cerr;
  options.bail = commandLine.bail;
  // A script given on the command line is read instead of standard input, whether or not a
  // terminal is attached.
  if (!commandLine.script.empty()) {
    ScriptLineInput input(std::cin, std::cout);
    // Every source is opened here before the loop starts, so an unreadable file refuses the run
    // before any request executes.
    if (!input.Open(commandLine.script, error)) return Refuse(error, false);
    return RunCommandLoop(input, std::cout, options);
  }
  // Line editing only when a person sits at both ends: whatever goes into a
  // pipe or a file stays exactly the plain transcript.
  if (options.outputIsTerminal && isatty(STDIN_FILENO) == 1) {
    std::cout << ClientGreeting() << '\n';
    TerminalLineInput input(std::cout);
    const ListingPager pager(PagerFromEnvironment(), STDOUT_FILENO);
    // The pointer stays valid because `pager` outlives RunCommandLoop within this block.
    options.pager = &pager;
    return RunCommandLoop(input, std::cout, options);
  }
  // Input or output that is not a terminal: plain lines, with no editing, history or paging.
  StreamLineInput input(std::cin, std::cout);
  return RunCommandLoop(input, std::cout, options);
}
