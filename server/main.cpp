// dbserver: the record database server.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "server/connections/database_server.h"
#include "server/descriptor_budget.h"
#include "server/log/server_log.h"
#include "server/server_options.h"
#include "server/store/sqlite/sqlite_backup.h"
#include "server/store_spec.h"
#include "version/recdb_version.h"

namespace {

// Everything an operator needs to tell this run from the last one; the
// password itself never enters the log, only whether one is required.
std::string StartLine(const ServerOptions& options, const StoreFactory& store, const DatabaseServer& server) {
  // The sync word is "full" only for SyncLevel::kFull and "normal" for every other level, and the
  // password shows only as whether one is required.
  return "serving " + store.Describe() + " on " + server.Address() + " (version " + kRecdbVersion + ", " +
         std::to_string(options.workers) + " workers, " + std::to_string(options.timeoutSeconds) +
         " s request time-out, sync " + (options.sync == SyncLevel::kFull ? "full" : "normal") + ", " +
         (options.hasPassword ? "password required" : "no password") + ")";
}

// --backup: a copy of the store beside the server that may be serving it.
int Backup(const ServerOptions& options) {
  BackupSummary summary;
  std::string error;
  // The path is taken from the store spec; ParseServerOptions has already refused --backup for any
  // store that is not SQLite, so the spec here names a SQLite file.
  const std::string storePath = SqliteFileOf(options.store);
  if (!BackupSqliteStore(storePath, options.backupFile, options.busyWaitMs, summary, error)) {
    LogLine(LogLevel::kError, error);
    return 1;
  }
  LogLine(LogLevel::kInfo, "backed up " + storePath + " into " + options.backupFile + " (" +
                               std::to_string(summary.pages) + " pages, " + std::to_string(summary.bytes) + " bytes)");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  ServerOptions options;
  std::string error;
  // A bad command line exits with status 2 and writes straight to standard error with the usage
  // hint rather than through LogLine; help and version exit 0, and later failures exit 1.
  if (!ParseServerOptions(argc, argv, std::getenv(kPasswordVariable), options, error)) {
    std::fprintf(stderr, "dbserver: %s\n%s", error.c_str(), ServerUsageHint());
    return 2;
  }
  if (options.showHelp) {
    std::fputs(ServerUsage(), stdout);
    return 0;
  }
  if (options.showVersion) {
    std::printf("dbserver %s\n", kRecdbVersion);
    return 0;
  }
  // A backup returns here, before SIGPIPE is ignored or the descriptor limit raised, so it never
  // starts a server.
  if (!options.backupFile.empty()) return Backup(options);
  // Every write already passes MSG_NOSIGNAL; this also covers anything else.
  signal(SIGPIPE, SIG_IGN);

  const long descriptorLimit = RaiseDescriptorLimit();
  // A negative cap means failure, with its reason in error; a cap that passes is narrowed to int
  // when it goes into the settings below.
  const long maxConnections = ConnectionCap(descriptorLimit, options.workers, options.maxConnections, error);
  if (maxConnections < 0) {
    LogLine(LogLevel::kError, error);
    return 1;
  }

  SqliteSettings storeSettings;
  storeSettings.sync = options.sync;
  storeSettings.busyWaitMs = options.busyWaitMs;
  storeSettings.readOnly = options.readOnly;
  StoreTiming storeTiming;
  storeTiming.wait = std::chrono::seconds(options.storeWaitSeconds);
  storeTiming.callTimeout = std::chrono::seconds(options.storeTimeoutSeconds);
  std::unique_ptr<StoreFactory> store = OpenStore(options.store, storeSettings, storeTiming, error);
  if (store == nullptr) {
    LogLine(LogLevel::kError, error);
    return 1;
  }
  ServerSettings settings;
  settings.workers = options.workers;
  settings.maxConnections = static_cast<int>(maxConnections);
  // The one --timeout value serves both as the time to send a request frame and as how long a
  // reader may go without taking answer bytes.
  settings.connection.frameTimeout = std::chrono::seconds(options.timeoutSeconds);
  settings.connection.stallTimeout = std::chrono::seconds(options.timeoutSeconds);
  // Left unset, the connection keeps a default-constructed PasswordCheck, which accepts every
  // frame.
  if (options.hasPassword) settings.connection.password = PasswordCheck(options.password);

  // The server holds a reference to the store; the store is declared first, so it is destroyed
  // after the server.
  DatabaseServer server(*store, std::move(settings));
  if (!server.Start(error)) {
    LogLine(LogLevel::kError, error);
    return 1;
  }
  LogLine(LogLevel::kInfo, StartLine(options, *store, server));
  // Run returns only once the server stops, with a description of what stopped it, and that path
  // always exits 0.
  const std::string cause = server.Run();
  LogLine(LogLevel::kInfo, "stopped by " + cause);
  return 0;
}
