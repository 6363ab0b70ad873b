// dbcli: the console client of the record database.
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "client_shell/command_line.h"
#include "client_shell/command_loop.h"
#include "client_shell/line_input.h"
#include "client_shell/listing_pager.h"
#include "client_shell/terminal_line_input.h"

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
      std::fprintf(stderr, "dbcli: %s\n%s", commandLine.error.c_str(), ClientUsageHint());
      return 2;
    case ClientAction::kRun:
      break;
  }
  std::ios::sync_with_stdio(false);
  const bool outputIsTerminal = isatty(STDOUT_FILENO) == 1;
  // Line editing only when a person sits at both ends: whatever goes into a
  // pipe or a file stays exactly the plain transcript.
  if (outputIsTerminal && isatty(STDIN_FILENO) == 1) {
    std::cout << ClientGreeting() << '\n';
    TerminalLineInput input(std::cout);
    const ListingPager pager(PagerFromEnvironment(), STDOUT_FILENO);
    return RunCommandLoop(input, std::cout, true, &pager);
  }
  StreamLineInput input(std::cin, std::cout);
  return RunCommandLoop(input, std::cout, outputIsTerminal);
}
