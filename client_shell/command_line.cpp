#include "client_shell/command_line.h"

#include "version/recdb_version.h"

ClientCommandLine ReadClientCommandLine(int argc, const char* const* argv) {
  ClientCommandLine result;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      result.action = ClientAction::kShowHelp;
    } else if (argument == "--version") {
      // --help wins when both are given: it says more.
      if (result.action != ClientAction::kShowHelp) result.action = ClientAction::kShowVersion;
    } else {
      result.action = ClientAction::kRefuse;
      result.error = argument.rfind('-', 0) == 0 ? "unknown option " + argument : "unexpected argument " + argument;
      return result;
    }
  }
  return result;
}

const char* ClientHelp() {
  return "usage: dbcli [--help | --version]\n"
         "\n"
         "The console client of the recdb record database. It reads one request per\n"
         "line after a prompt that shows the current database number (0>), sends\n"
         "server requests to the database server at 127.0.0.1:5555 and keeps the\n"
         "last selection in memory for reselect, print and fileprint.\n"
         "\n"
         "Options:\n"
         "  -h, --help     print this help and exit\n"
         "  --version      print the version and exit\n"
         "\n"
         "Requests:\n"
         "  insert name=N [group=G] [rating=A.B] [info=TEXT]   add a record\n"
         "  remove name=N                  remove the record named N\n"
         "  select [CRITERIA]              fetch the matching records as the selection\n"
         "  reselect CRITERIA end          keep only the matching records of the selection\n"
         "  print FIELDS [sort KEY] end    list the selection on the console\n"
         "  fileprint FIELDS [sort KEY] end FILE [HTML]   list it into a file\n"
         "  DBinfo                         show the database number and its record count\n"
         "  login                          ask for the password sent with every request\n"
         "  closeserver                    stop the database server\n"
         "  N                              a number alone switches to database N\n"
         "  exit                           end the client (so does Ctrl-D)\n"
         "\n"
         "CRITERIA: name=PATTERN (* matches any text), group=A-B, rating=A.B-C.D\n"
         "(* for an open side). FIELDS: name group rating info. KEY: one field.\n"
         "See dbcli(1) for the whole request language and its messages.\n";
}

const char* ClientUsageHint() { return "Try 'dbcli --help' for more information.\n"; }

std::string ClientVersion() { return std::string("dbcli ") + kRecdbVersion; }

std::string ClientGreeting() {
  return ClientVersion() + ", the recdb console client; type exit or press Ctrl-D to end.";
}
