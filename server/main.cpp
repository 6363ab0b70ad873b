// dbserver: the record database server.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "database_server.h"
#include "descriptor_budget.h"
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

  const long descriptorLimit = RaiseDescriptorLimit();
  const long maxConnections = ConnectionCap(descriptorLimit, options.workers, options.maxConnections, error);
  if (maxConnections < 0) {
    std::fprintf(stderr, "dbserver: %s\n", error.c_str());
    return 1;
  }

  std::unique_ptr<StoreFactory> store = OpenStore(options.store, options.sync, error);
  if (store == nullptr) {
    std::fprintf(stderr, "dbserver: %s\n", error.c_str());
    return 1;
  }
  ServerSettings settings;
  settings.workers = options.workers;
  settings.maxConnections = static_cast<int>(maxConnections);
  settings.connection.frameTimeout = std::chrono::seconds(options.timeoutSeconds);
  settings.connection.stallTimeout = std::chrono::seconds(options.timeoutSeconds);
  if (options.hasPassword) settings.connection.password = PasswordCheck(options.password);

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
