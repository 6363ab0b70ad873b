// The command line of dbserver: values read, and bad ones refused with a
// message instead of a server started on a surprise.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/server_options.h"

namespace {

bool Parse(std::vector<const char*> args, ServerOptions& options, std::string& error,
           const char* environmentPassword = nullptr) {
  args.insert(args.begin(), "dbserver");
  return ParseServerOptions(static_cast<int>(args.size()), args.data(), environmentPassword, options, error);
}

TEST(ServerOptions, DefaultsAndValues) {
  ServerOptions options;
  std::string error;
  ASSERT_TRUE(Parse({}, options, error));
  EXPECT_EQ(options.store, "sqlite:dbserver.sqlite");
  EXPECT_FALSE(options.hasPassword);
  EXPECT_EQ(options.sync, SyncLevel::kNormal);
  EXPECT_FALSE(options.readOnly);
  EXPECT_EQ(options.busyWaitMs, 1000);

  ServerOptions set;
  ASSERT_TRUE(Parse({"--db", "x.db", "--sync", "full", "--workers", "4", "--timeout", "9", "--password", "",
                     "--max-connections", "64", "--read-only", "--busy-wait", "0"},
                    set, error))
      << error;
  EXPECT_TRUE(set.readOnly);
  EXPECT_EQ(set.busyWaitMs, 0);
  EXPECT_EQ(set.store, "sqlite:x.db");
  EXPECT_EQ(set.sync, SyncLevel::kFull);
  EXPECT_EQ(set.workers, 4);
  EXPECT_EQ(set.timeoutSeconds, 9);
  EXPECT_EQ(set.maxConnections, 64);
  EXPECT_TRUE(set.hasPassword);  // an empty password is still a password
  EXPECT_EQ(set.password, "");
}

TEST(ServerOptions, ThePasswordComesFromTheEnvironmentUnlessGivenOnTheLine) {
  ServerOptions fromEnvironment;
  std::string error;
  ASSERT_TRUE(Parse({}, fromEnvironment, error, "env pw"));
  EXPECT_TRUE(fromEnvironment.hasPassword);
  EXPECT_EQ(fromEnvironment.password, "env pw");

  ServerOptions fromLine;
  ASSERT_TRUE(Parse({"--password", "line"}, fromLine, error, "env pw"));
  EXPECT_EQ(fromLine.password, "line");
}

TEST(ServerOptions, RefusesBadArguments) {
  const std::string longPassword(512, 'p');
  const std::vector<std::vector<const char*>> cases = {
      {"--db"},
      {"--db", ""},
      {"--sync", "FULL"},
      {"--workers", "0"},
      {"--workers", "1025"},
      {"--workers", "3x"},
      {"--busy-wait"},
      {"--busy-wait", "-1"},
      {"--busy-wait", "60001"},
      {"--timeout", "0"},
      {"--max-connections", "0"},
      {"--max-connections", "1000001"},
      {"--timeout", "-5"},
      {"--timeout", "99999999999999999999"},
      {"--port", "6000"},
      {"stray"},
      {"--password", longPassword.c_str()},
  };
  for (const auto& args : cases) {
    ServerOptions options;
    std::string error;
    EXPECT_FALSE(Parse(args, options, error)) << args[0];
    EXPECT_FALSE(error.empty()) << args[0];
  }
  ServerOptions options;
  std::string error;
  EXPECT_FALSE(Parse({}, options, error, longPassword.c_str()));
  // Set but empty is a slip, not the empty password: refused, never
  // turned into a server that anyone can use with no password.
  error.clear();
  EXPECT_FALSE(Parse({}, options, error, ""));
  EXPECT_NE(error.find("DBSERVER_PASSWORD"), std::string::npos) << error;
}

}  // namespace
