// dbcli: the console client of the record database.
#include <unistd.h>

#include <iostream>

#include "command_loop.h"
#include "line_input.h"
#include "listing_pager.h"
#include "terminal_line_input.h"

int main() {
  std::ios::sync_with_stdio(false);
  const bool outputIsTerminal = isatty(STDOUT_FILENO) == 1;
  // Line editing only when a person sits at both ends: whatever goes into a
  // pipe or a file stays exactly the plain transcript.
  if (outputIsTerminal && isatty(STDIN_FILENO) == 1) {
    TerminalLineInput input(std::cout);
    const ListingPager pager(PagerFromEnvironment(), STDOUT_FILENO);
    return RunCommandLoop(input, std::cout, true, &pager);
  }
  StreamLineInput input(std::cin, std::cout);
  return RunCommandLoop(input, std::cout, outputIsTerminal);
}
