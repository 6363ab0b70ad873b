// dbserver: the record database server.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "database_server.h"
#include "server_options.h"
#include "store_spec.h"

int main(int argc, char** argv) {
  ServerOptions options;
  std::string error;
  if (!ParseServerOptions(argc, argv, std::getenv(kPasswordVariable), options, error)) {
    std::fprintf(stderr, "dbserver: %s\n%s", error.c_str(), ServerUsage());
    return 2;
  }
  if (options.showHelp) {
    std::fputs(ServerUsage(), stdout);
    return 0;
  }
  // Every write already passes MSG_NOSIGNAL; this also covers anything else.
  signal(SIGPIPE, SIG_IGN);

  SqliteSettings storeSettings;
  storeSettings.sync = options.sync;
  storeSettings.busyWaitMs = options.busyWaitMs;
  storeSettings.readOnly = options.readOnly;
  std::unique_ptr<StoreFactory> store = OpenStore(options.store, storeSettings, error);
  if (store == nullptr) {
    std::fprintf(stderr, "dbserver: %s\n", error.c_str());
    return 1;
  }
  ServerSettings settings;
  settings.workers = options.workers;
  settings.limits.readTimeoutMs = options.timeoutSeconds * 1000;
  settings.limits.writeStallMs = options.timeoutSeconds * 1000;
  if (options.hasPassword) settings.password = PasswordCheck(options.password);

  DatabaseServer server(*store, std::move(settings));
  if (!server.Start(error)) {
    std::fprintf(stderr, "dbserver: %s\n", error.c_str());
    return 1;
  }
  std::fprintf(stderr, "dbserver: serving %s on 127.0.0.1:5555\n", store->Describe().c_str());
  server.Run();
  std::fprintf(stderr, "dbserver: stopped\n");
  return 0;
}
