#include "server_options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "wire_format.h"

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

}  // namespace

const char* ServerUsage() {
  return "usage: dbserver [--store SPEC | --db FILE] [--password PW] [--sync normal|full] [--workers N] [--timeout SECONDS]\n"
         "       [--max-connections N]\n"
         "The password may instead come from the environment variable DBSERVER_PASSWORD.\n";
}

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
    if (i + 1 >= argc) {
      error = option.rfind("--", 0) == 0 ? "the option " + option + " needs a value" : "unknown argument " + option;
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
    } else if (option == "--workers") {
      if (!ReadBoundedInt(value, 1, 1024, options.workers)) {
        error = "--workers takes a number from 1 to 1024";
        return false;
      }
    } else if (option == "--max-connections") {
      if (!ReadBoundedInt(value, 1, kMaxConnectionsLimit, options.maxConnections)) {
        error = "--max-connections takes a number from 1 to " + std::to_string(kMaxConnectionsLimit);
        return false;
      }
    } else if (option == "--timeout") {
      if (!ReadBoundedInt(value, 1, 3600, options.timeoutSeconds)) {
        error = "--timeout takes a number of seconds from 1 to 3600";
        return false;
      }
    } else {
      error = "unknown option " + option;
      return false;
    }
  }
  return true;
}
