#include "server/server_options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "protocol/wire_format.h"

namespace {

bool ReadBoundedInt(const char* text, int low, int high, int& value) {
  errno = 0;
  char* end = nullptr;
  const long number = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || number < low || number > high) return false;
  value = static_cast<int>(number);
  return true;
}

bool SetPassword(const char* text, ServerOptions& options, std::string& error) {
  if (std::strlen(text) > static_cast<std::size_t>(kMaxPasswordLength)) {
    error = "the password is longer than " + std::to_string(kMaxPasswordLength) + " bytes";
    return false;
  }
  options.hasPassword = true;
  options.password = text;
  return true;
}

std::string Range(int low, int high) { return std::to_string(low) + " to " + std::to_string(high); }

std::string UnknownArgument(const std::string& argument) {
  return (argument.rfind('-', 0) == 0 ? "unknown option " : "unexpected argument ") + argument;
}

// Only for the message when the value is missing.
bool TakesAValue(const std::string& option) {
  for (const char* known : {"--store", "--db", "--password", "--sync", "--busy-wait", "--workers", "--timeout",
                             "--max-connections"}) {
    if (option == known) return true;
  }
  return false;
}

}  // namespace

// Built once from the defaults, so the help never disagrees with them.
const char* ServerUsage() {
  static const std::string usage =
      std::string("usage: dbserver [--store SPEC | --db FILE] [--password PW] [--sync normal|full]\n"
                  "               [--read-only] [--busy-wait MS] [--workers N] [--timeout SECONDS]\n"
                  "               [--max-connections N]\n"
                  "\n"
                  "The recdb database server: keeps the records and serves dbcli clients on\n") +
      kServerHost + ":" + std::to_string(kServerPort) +
      ", one request per connection, until a closeserver request,\n"
      "SIGINT or SIGTERM.\n"
      "\n"
      "Options:\n"
      "  --store SPEC       where the records are kept: sqlite:FILE (default " + kDefaultStore + ")\n"
      "  --db FILE          the same as --store sqlite:FILE\n"
      "  --password PW      the password every request must carry (visible to other\n"
      "                     users; prefer the environment variable DBSERVER_PASSWORD)\n"
      "  --sync normal|full full also flushes every commit to the disk (default normal)\n"
      "  --read-only        serve an existing SQLite store without ever writing to it\n"
      "  --busy-wait MS     the longest a write waits while another program holds the\n"
      "                     store's write lock, " + Range(kMinBusyWaitMs, kMaxBusyWaitMs) + " (default " +
      std::to_string(kDefaultBusyWaitMs) + ")\n"
      "  --workers N        threads doing the storage work, " + Range(kMinWorkers, kMaxWorkers) + " (default " +
      std::to_string(kDefaultWorkers) + ")\n"
      "  --timeout SECONDS  time a client has to send its request, and that a reader\n"
      "                     may take no answer bytes, " + Range(kMinTimeoutSeconds, kMaxTimeoutSeconds) +
      " (default " + std::to_string(kDefaultTimeoutSeconds) + ")\n"
      "  --max-connections N\n"
      "                     open client connections at once, " + Range(1, kMaxConnectionsLimit) + "\n"
      "                     (default: what the descriptor limit allows)\n"
      "  -h, --help         print this help and exit\n"
      "  --version          print the version and exit\n"
      "\n"
      "See dbserver(8) for the service set-up, the log and the exit statuses.\n";
  return usage.c_str();
}

const char* ServerUsageHint() { return "Try 'dbserver --help' for more information.\n"; }

bool ParseServerOptions(int argc, const char* const* argv, const char* environmentPassword, ServerOptions& options,
                        std::string& error) {
  if (environmentPassword != nullptr) {
    // Set but empty is almost always a slip (an unset shell variable), not
    // a wish for the empty password.
    if (*environmentPassword == '\0') {
      error = std::string(kPasswordVariable) +
              " is set but empty; put the password in it, or unset it to accept every password";
      return false;
    }
    if (!SetPassword(environmentPassword, options, error)) return false;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--help" || option == "-h") {
      options.showHelp = true;
      continue;
    }
    if (option == "--version") {
      options.showVersion = true;
      continue;
    }
    if (option == "--read-only") {
      options.readOnly = true;
      continue;
    }
    if (i + 1 >= argc) {
      error = TakesAValue(option) ? "the option " + option + " needs a value" : UnknownArgument(option);
      return false;
    }
    const char* value = argv[++i];
    if (option == "--db") {
      if (*value == '\0') {
        error = "the database file name is empty";
        return false;
      }
      options.store = std::string("sqlite:") + value;
    } else if (option == "--store") {
      if (*value == '\0') {
        error = "the store is empty";
        return false;
      }
      options.store = value;
    } else if (option == "--password") {
      if (!SetPassword(value, options, error)) return false;
    } else if (option == "--sync") {
      if (std::strcmp(value, "normal") == 0) {
        options.sync = SyncLevel::kNormal;
      } else if (std::strcmp(value, "full") == 0) {
        options.sync = SyncLevel::kFull;
      } else {
        error = "--sync takes normal or full";
        return false;
      }
    } else if (option == "--busy-wait") {
      if (!ReadBoundedInt(value, kMinBusyWaitMs, kMaxBusyWaitMs, options.busyWaitMs)) {
        error = "--busy-wait takes a number of milliseconds from " + Range(kMinBusyWaitMs, kMaxBusyWaitMs);
        return false;
      }
    } else if (option == "--workers") {
      if (!ReadBoundedInt(value, kMinWorkers, kMaxWorkers, options.workers)) {
        error = "--workers takes a number from " + Range(kMinWorkers, kMaxWorkers);
        return false;
      }
    } else if (option == "--max-connections") {
      if (!ReadBoundedInt(value, 1, kMaxConnectionsLimit, options.maxConnections)) {
        error = "--max-connections takes a number from " + Range(1, kMaxConnectionsLimit);
        return false;
      }
    } else if (option == "--timeout") {
      if (!ReadBoundedInt(value, kMinTimeoutSeconds, kMaxTimeoutSeconds, options.timeoutSeconds)) {
        error = "--timeout takes a number of seconds from " + Range(kMinTimeoutSeconds, kMaxTimeoutSeconds);
        return false;
      }
    } else {
      error = UnknownArgument(option);
      return false;
    }
  }
  return true;
}
