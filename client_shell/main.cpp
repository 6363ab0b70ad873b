// dbcli: the console client of the record database.
#include <unistd.h>

#include <iostream>

#include "command_loop.h"
#include "line_input.h"

int main() {
  std::ios::sync_with_stdio(false);
  StreamLineInput input(std::cin, std::cout);
  return RunCommandLoop(input, std::cout, isatty(STDOUT_FILENO) == 1);
}
