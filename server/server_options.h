// The command line of dbserver, read with getopt_long: long options take
// their value as --name=VALUE or --name VALUE, short ones may be bundled
// (-rw8), and "--" ends the options. Each option is one row of the table
// in server_options.cpp, which also writes its line of --help.
//
//   -s, --store SPEC      where the records are kept: sqlite:FILE (the
//                         default is sqlite:dbserver.sqlite) or a
//                         PostgreSQL connection string
//   -d, --db FILE         the same as --store sqlite:FILE
//   --password PW         the password every request must carry; the
//                         environment variable DBSERVER_PASSWORD does the
//                         same without showing it in the process list
//   --sync normal|full
//   -r, --read-only       serve an existing store without ever writing to it
//   --busy-wait MS        the longest a write waits while another program
//                         holds the store's write lock
//   -w, --workers N       threads doing the storage work
//   -t, --timeout S       seconds a client has to send its request, and
//                         that a reader may take no answer bytes
//   --max-connections N   open client connections at once (default: what
//                         the descriptor limit allows)
//   --backup FILE         copy the SQLite store into FILE and exit
//   --store-wait S        seconds a request waits for a PostgreSQL store
//                         that is away (a failover) before it is refused
//   --store-timeout S     seconds one call to a PostgreSQL store may take
// (defaults and bounds in server_defaults.h)
#ifndef RECDB_SERVER_SERVER_OPTIONS_H_
#define RECDB_SERVER_SERVER_OPTIONS_H_

#include <string>

#include "server/defaults/server_defaults.h"
#include "server/store/sqlite/sqlite_store.h"

struct ServerOptions {
  std::string store = kDefaultStore;
  bool hasPassword = false;
  std::string password;
  SyncLevel sync = SyncLevel::kNormal;
  bool readOnly = false;
  int busyWaitMs = kDefaultBusyWaitMs;
  int workers = kDefaultWorkers;
  int maxConnections = 0;  // 0: derived from the descriptor limit
  int timeoutSeconds = kDefaultTimeoutSeconds;
  std::string backupFile;  // empty: serve; else copy the store there and exit
  int storeWaitSeconds = kDefaultStoreWaitSeconds;
  int storeTimeoutSeconds = kDefaultStoreTimeoutSeconds;
  bool showHelp = false;
  bool showVersion = false;
};

constexpr const char* kPasswordVariable = "DBSERVER_PASSWORD";

// Reads the arguments (and the password variable, passed in as
// `environmentPassword`, null when unset). False with a one-line message
// in `error` for an unknown option, a bad value or a stray argument.
bool ParseServerOptions(int argc, const char* const* argv, const char* environmentPassword, ServerOptions& options,
                        std::string& error);

// What --help prints: what the server does and one line per option.
const char* ServerUsage();

// What follows the one-line reason of a refused command line.
const char* ServerUsageHint();

#endif  // RECDB_SERVER_SERVER_OPTIONS_H_
