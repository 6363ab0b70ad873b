// The command line of dbserver: values read, and bad ones refused with a
// message instead of a server started on a surprise.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/server_options.h"

namespace {

// Puts "dbserver" in front as argv[0], as a real command line has it, so each case lists only its
// options. The vector is taken by value, so the insertion never touches the caller's list. A null
// environmentPassword means the variable is unset.
bool Parse(std::vector<const char*> args, ServerOptions& options, std::string& error,
           const char* environmentPassword = nullptr) {
  args.insert(args.begin(), "dbserver");
  return ParseServerOptions(static_cast<int>(args.size()), args.data(), environmentPassword, options, error);
}

TEST(ServerOptions, DefaultsAndValues) {
  ServerOptions options;
  std::string error;
  // With no arguments the store is the SQLite file dbserver.sqlite, named relative to the working
  // directory, and no password is set when the environment gives none.
  ASSERT_TRUE(Parse({}, options, error));
  EXPECT_EQ(options.store, "sqlite:dbserver.sqlite");
  EXPECT_FALSE(options.hasPassword);
  EXPECT_EQ(options.sync, SyncLevel::kNormal);
  EXPECT_FALSE(options.readOnly);
  EXPECT_EQ(options.busyWaitMs, 1000);
  EXPECT_EQ(options.storeWaitSeconds, 15);
  EXPECT_EQ(options.storeTimeoutSeconds, 6);

  ServerOptions set;
  // Every option is given once, mixing separate values with the "=" form. "--db x.db" must come
  // out as the store "sqlite:x.db", so --db names a SQLite file. Zero for --busy-wait and
  // --store-wait is the low end of each range, not a refusal.
  ASSERT_TRUE(Parse({"--db", "x.db", "--sync", "full", "--workers", "4", "--timeout", "9", "--password", "",
                     "--max-connections", "64", "--read-only", "--busy-wait", "0", "--store-wait", "0",
                     "--store-timeout=2"},
                    set, error))
      << error;
  EXPECT_TRUE(set.readOnly);
  EXPECT_EQ(set.busyWaitMs, 0);
  EXPECT_EQ(set.store, "sqlite:x.db");
  EXPECT_EQ(set.sync, SyncLevel::kFull);
  EXPECT_EQ(set.workers, 4);
  EXPECT_EQ(set.timeoutSeconds, 9);
  EXPECT_EQ(set.maxConnections, 64);
  EXPECT_EQ(set.storeWaitSeconds, 0);  // refuse at once
  EXPECT_EQ(set.storeTimeoutSeconds, 2);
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
  // A password on the command line wins over the one from the environment.
  ASSERT_TRUE(Parse({"--password", "line"}, fromLine, error, "env pw"));
  EXPECT_EQ(fromLine.password, "line");
}

// The forms getopt_long offers: "=" or a separate value, abbreviations,
// bundled short options, "--" ending the options.
TEST(ServerOptions, ReadsEveryFormOfAnOption) {
  // Each case pairs the arguments with the store, worker count and read-only flag they must yield;
  // the cases without -w show that the default is 4 workers. "-rw7" bundles -r with -w and its
  // value 7. "--work" and "--read" are prefixes that fit only --workers and --read-only.
  const struct {
    std::vector<const char*> args;
    const char* store;
    int workers;
    bool readOnly;
  } cases[] = {
      {{"--db=x.db"}, "sqlite:x.db", 4, false},
      {{"--db", "x.db"}, "sqlite:x.db", 4, false},
      {{"-d", "x.db"}, "sqlite:x.db", 4, false},
      {{"-dx.db"}, "sqlite:x.db", 4, false},
      {{"--store=sqlite:a=b"}, "sqlite:a=b", 4, false},
      {{"-s", "host=h dbname=d"}, "host=h dbname=d", 4, false},
      {{"--store", "postgresql://u@h/d", "--workers=9"}, "postgresql://u@h/d", 9, false},
      {{"-rw7"}, "sqlite:dbserver.sqlite", 7, true},
      {{"-rw", "7", "-d", "y"}, "sqlite:y", 7, true},
      {{"--work=3", "--read"}, "sqlite:dbserver.sqlite", 3, true},
      {{"--db", "--"}, "sqlite:--", 4, false},  // a value is taken as it stands
      {{"-r", "--"}, "sqlite:dbserver.sqlite", 4, true},
      {{"--db", "a", "--db", "b"}, "sqlite:b", 4, false},  // the last one counts
  };
  for (const auto& c : cases) {
    ServerOptions options;
    std::string error;
    ASSERT_TRUE(Parse(c.args, options, error)) << c.args[0] << ": " << error;
    EXPECT_EQ(options.store, c.store) << c.args[0];
    EXPECT_EQ(options.workers, c.workers) << c.args[0];
    EXPECT_EQ(options.readOnly, c.readOnly) << c.args[0];
  }
  // --backup names the copy's file and leaves the store named by --db as it was.
  ServerOptions backup;
  std::string error;
  ASSERT_TRUE(Parse({"--db", "live.db", "--backup=copy.db"}, backup, error)) << error;
  EXPECT_EQ(backup.backupFile, "copy.db");
  EXPECT_EQ(backup.store, "sqlite:live.db");
}

TEST(ServerOptions, RefusesBadArgumentsWithOneLine) {
  // 512 bytes, one more than the 511 the refusal message allows.
  const std::string longPassword(512, 'p');
  // Each case gives only the start of the expected message, so "--busy-wait takes" covers the
  // whole range text. "-rd" shows that an option needing a value at the end of a bundle is
  // refused. "--s" is a prefix of four long options, so it is ambiguous and the message lists all
  // four.
  const struct {
    std::vector<const char*> args;
    const char* error;
  } cases[] = {
      {{"--db"}, "the option --db needs a value"},
      {{"-rd"}, "the option -d needs a value"},
      {{"--db", ""}, "the database file name is empty"},
      {{"--db="}, "the database file name is empty"},
      {{"--store", "mysql:foo"}, "the store must be sqlite:FILE or a PostgreSQL connection string"},
      {{"--store", "sqlite:"}, "the store sqlite: names no file"},
      {{"--store", "host='open"}, "the PostgreSQL connection string cannot be read"},
      {{"--store", "host=h", "--read-only"}, "--read-only serves SQLite stores only"},
      {{"--store", "postgresql://h/d", "--backup", "c"}, "--backup copies SQLite stores"},
      {{"--backup="}, "the backup file name is empty"},
      {{"--sync", "FULL"}, "--sync takes normal or full"},
      {{"--workers", "0"}, "--workers takes a number from 1 to 1024"},
      {{"--workers=1025"}, "--workers takes a number"},
      {{"-w3x"}, "--workers takes a number"},
      {{"--busy-wait"}, "the option --busy-wait needs a value"},
      {{"--busy-wait", "-1"}, "--busy-wait takes a number of milliseconds from 0 to 60000"},
      {{"--busy-wait", "60001"}, "--busy-wait takes"},
      {{"--timeout", "0"}, "--timeout takes a number of seconds from 1 to 3600"},
      {{"--timeout", "-5"}, "--timeout takes"},
      {{"--timeout", "99999999999999999999"}, "--timeout takes"},
      {{"--max-connections", "0"}, "--max-connections takes a number from 1 to 1000000"},
      {{"--max-connections", "1000001"}, "--max-connections takes"},
      {{"--store-wait"}, "the option --store-wait needs a value"},
      {{"--store-wait", "-1"}, "--store-wait takes a number of seconds from 0 to 3600"},
      {{"--store-wait=3601"}, "--store-wait takes"},
      {{"--store-timeout", "0"}, "--store-timeout takes a number of seconds from 1 to 3600"},
      {{"--store-timeout", "1s"}, "--store-timeout takes"},
      {{"--port", "6000"}, "unknown option --port"},
      {{"--port=6000"}, "unknown option --port"},
      {{"-x"}, "unknown option -x"},
      {{"-rx"}, "unknown option -x"},
      {{"--s", "x"}, "ambiguous option --s (--store, --sync, --store-wait, --store-timeout)"},
      {{"--read-only=yes"}, "the option --read-only takes no value"},
      {{"stray"}, "unexpected argument stray"},
      {{"--", "--db", "x"}, "unexpected argument --db"},
      {{"--help", "--frob"}, "unknown option --frob"},
      {{"--password", longPassword.c_str()}, "the password is longer than 511 bytes"},
  };
  for (const auto& c : cases) {
    ServerOptions options;
    std::string error;
    EXPECT_FALSE(Parse(c.args, options, error)) << c.args[0];
    // rfind from position 0 can only match at index 0, so this holds exactly when the message
    // begins with the case's text.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.args[0] << ": " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
  ServerOptions options;
  std::string error;
  // An over-long password from the environment is refused just as one from the command line is.
  EXPECT_FALSE(Parse({}, options, error, longPassword.c_str()));
  // Set but empty is a slip, not the empty password: refused, never
  // turned into a server that anyone can use with no password.
  error.clear();
  // The error is cleared first so that the search below cannot match text left over from the
  // previous refusal.
  EXPECT_FALSE(Parse({}, options, error, ""));
  // The message must name the variable, since no argument on the line explains the refusal.
  EXPECT_NE(error.find("DBSERVER_PASSWORD"), std::string::npos) << error;
}

// A parse after a refused one starts afresh (getopt_long keeps its place
// between calls unless told otherwise).
TEST(ServerOptions, EachParseStartsAfresh) {
  ServerOptions first;
  std::string error;
  // The refusal comes inside the bundle "-rx". getopt_long keeps its own place between calls, so
  // without a reset the next parse would resume from there.
  EXPECT_FALSE(Parse({"-rx", "--db", "a"}, first, error));
  ServerOptions second;
  ASSERT_TRUE(Parse({"-w", "5", "--db", "b"}, second, error)) << error;
  EXPECT_EQ(second.workers, 5);
  EXPECT_EQ(second.store, "sqlite:b");
  // second is a fresh ServerOptions, so a true here could only come from the earlier parse's "-r".
  EXPECT_FALSE(second.readOnly);
}

}  // namespace
