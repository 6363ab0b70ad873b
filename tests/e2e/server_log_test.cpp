// The server's log as an operator reads it: a start line naming the
// release, the store, the address and the limits; a line for each storage
// failure; a stop line with its cause; and never a password.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/processes.h"
#include "tests/e2e/raw_client.h"
#include "version/recdb_version.h"

namespace {

// A store whose inserts of the name "doomed" fail inside the storage
// engine, as a full or broken disk would make them fail.
bool PrepareFailingStore(const std::string& path) {
  // Opening creates the file, and the trigger's RAISE(ABORT) fails any insert of the name doomed
  // with exactly the text that the log line below must quote.
  sqlite3* db = nullptr;
  // The && chain skips the exec when the open fails, but the close still runs so that the handle
  // sqlite3_open hands back is released either way.
  bool done = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
              sqlite3_exec(db,
                           "CREATE TABLE records (db INTEGER NOT NULL, name TEXT NOT NULL, grp INTEGER NOT NULL,"
                           " rating_num INTEGER NOT NULL, rating_den INTEGER NOT NULL, info TEXT,"
                           " PRIMARY KEY (db, name)) WITHOUT ROWID;"
                           "CREATE TRIGGER refuse BEFORE INSERT ON records WHEN NEW.name = 'doomed'"
                           " BEGIN SELECT RAISE(ABORT, 'the test disk refused'); END;",
                           nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return done;
}

// Splits on newlines; a final newline adds no empty element, so back() is the last line the server
// wrote.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(ServerLog, StartFailureAndStopLinesWithoutThePassword) {
  TempFolder folder;
  const std::string db = folder.File("db.sqlite");
  ASSERT_TRUE(PrepareFailingStore(db));
  const std::string password = "pw-never-in-the-log";
  ServerProcess server;
  // The 3 and 7 given here reappear in the start line expected below.
  ASSERT_TRUE(server.Start(db, {"--workers", "3", "--timeout", "7"}, password));

  EXPECT_EQ(Request("insert name=kept", 0, password), 0);
  EXPECT_NE(Request("insert name=doomed", 0, password), 0);
  // A wrong password must be answered with status 'p'; the guessed text is checked below to be
  // absent from the log as well.
  EXPECT_EQ(Request("insert name=guess", 0, "a-wrong-guess"), 'p');
  server.Signal(SIGTERM);
  int status = 0;
  ASSERT_TRUE(server.WaitForExit(10000, status));
  // A SIGTERM still ends in a normal exit with status 0, not in death by the signal.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  const std::string log = server.Log();
  const std::vector<std::string> lines = Lines(log);
  // At least the start line, the failure line and the stop line.
  ASSERT_GE(lines.size(), 3u) << log;
  EXPECT_EQ(lines.front(), "dbserver: serving " + db + " on 127.0.0.1:5555 (version " + kRecdbVersion +
                               ", 3 workers, 7 s request time-out, sync normal, password required)");
  // The newline before and after pins the message to one whole line that is neither the first line
  // nor cut short.
  EXPECT_NE(log.find("\ndbserver: storage failure in insert (database 0): the test disk refused\n"), std::string::npos) << log;
  EXPECT_EQ(lines.back(), "dbserver: stopped by SIGTERM");
  EXPECT_EQ(log.find(password), std::string::npos) << log;
  EXPECT_EQ(log.find("a-wrong-guess"), std::string::npos) << log;
  // rfind from position 0 matches only at the start, so every line must begin with the prefix.
  for (const std::string& line : lines) EXPECT_EQ(line.rfind("dbserver: ", 0), 0u) << line;
}

TEST(ServerLog, TheStopLineNamesItsCause) {
  struct Case {
    int signal;  // 0: a closeserver request
    const char* line;
  };
  const Case cases[] = {
      {0, "dbserver: stopped by a closeserver request"},
      {SIGINT, "dbserver: stopped by SIGINT"},
      {SIGTERM, "dbserver: stopped by SIGTERM"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    ServerProcess server;
    ASSERT_TRUE(server.Start(folder.File("db.sqlite")));
    // A case with signal 0 stops the server by a request instead of a signal.
    if (c.signal == 0) {
      EXPECT_EQ(Request("closeserver"), 0);
    } else {
      server.Signal(c.signal);
    }
    int status = 0;
    ASSERT_TRUE(server.WaitForExit(10000, status)) << c.line;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.line;
    // Each case has its own folder and server, so the last line of its log can only be that run's
    // stop line.
    EXPECT_EQ(Lines(server.Log()).back(), c.line);
  }
}

}  // namespace
