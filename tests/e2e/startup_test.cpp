// What the server refuses to start on, with a message and exit status 1,
// leaving the file as it found it; and a store served read-only.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/child_conditions.h"
#include "tests/e2e/processes.h"
#include "tests/e2e/raw_client.h"

namespace {

// The ASSERT only returns from this helper, so the calling test goes on after a failed open;
// sqlite3_free accepts the null message left by a successful exec.
void Sql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* message = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
  sqlite3_free(message);
  sqlite3_close(db);
}

// A file that cannot be opened reads as an empty string, so a before-and-after comparison also
// catches a file that was created where none was.
std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The temporary stream is flushed and closed at the end of the statement, before the caller reads
// the file.
void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A store as the server leaves it, holding one record.
void MakeStore(const std::string& path) {
  // WAL mode is set last and is recorded in the file, so later openers find a store that already
  // uses a write-ahead log.
  Sql(path,
      "CREATE TABLE records (db INTEGER NOT NULL, name TEXT NOT NULL, grp INTEGER NOT NULL,"
      " rating_num INTEGER NOT NULL, rating_den INTEGER NOT NULL, info TEXT, PRIMARY KEY (db, name)) WITHOUT ROWID;"
      "INSERT INTO records VALUES (0, 'kept', 1, 1, 2, NULL);"
      "PRAGMA journal_mode=WAL;");
}

// One start the server must refuse. setUp is passed on to the server's child process and is
// nullptr where the child needs no change.
struct RefusedStart {
  const char* what;
  // Lays out the folder (made searchable by anyone) with its file db.sqlite.
  std::function<void(const std::string& folder, const std::string& db)> prepare;
  std::vector<std::string> options;
  ChildSetUp setUp;
  const char* message;  // a part of the one line the server writes
};

TEST(Startup, RefusesStoresItCannotOrMustNotUse) {
  const RefusedStart cases[] = {
      {"a records table of another shape",
       [](const std::string&, const std::string& db) {
         // It has two of the columns and the right key, but not the full set of columns.
         Sql(db, "CREATE TABLE records (db INTEGER, name TEXT, PRIMARY KEY (db, name))");
       },
       {}, nullptr, "not a record store: its records table has other columns or another key"},
      {"names compared without case",
       [](const std::string&, const std::string& db) {
         // The columns and key are the right ones; only the NOCASE collation on name differs, and
         // that alone counts as another key.
         Sql(db,
             "CREATE TABLE records (db INTEGER NOT NULL, name TEXT NOT NULL COLLATE NOCASE, grp INTEGER NOT NULL,"
             " rating_num INTEGER NOT NULL, rating_den INTEGER NOT NULL, info TEXT, PRIMARY KEY (db, name))");
       },
       {}, nullptr, "not a record store: its records table has other columns or another key"},
      {"another program's tables",
       [](const std::string&, const std::string& db) { Sql(db, "CREATE TABLE people (id INTEGER PRIMARY KEY)"); },
       {}, nullptr, "not a record store: it holds other tables (people) and no records table"},
      {"a text file", [](const std::string&, const std::string& db) { WriteFile(db, "not a database\n"); }, {},
       nullptr, "it is not a database file"},
      {"a read-only file",
       [](const std::string&, const std::string& db) {
         MakeStore(db);
         // The server runs unprivileged because root is not held back by mode bits.
         chmod(db.c_str(), 0444);
       },
       {}, BecomeUnprivileged, "the file is read-only; start with --read-only"},
      {"a read-only folder",
       [](const std::string& folder, const std::string& db) {
         MakeStore(db);
         // The file stays the unprivileged user's; only its folder is closed.
         ASSERT_EQ(chown(db.c_str(), kUnprivilegedUser, kUnprivilegedUser), 0);
         // Closing the folder to 0555 blocks the log and index files that would have to be created
         // beside the store.
         chmod(folder.c_str(), 0555);
       },
       {}, BecomeUnprivileged, "its folder is not writable"},
      {"a missing file served read-only", [](const std::string&, const std::string&) {}, {"--read-only"}, nullptr,
       "the file does not exist (a read-only store is never created)"},
      {"a new file served read-only",
       [](const std::string&, const std::string& db) { Sql(db, "PRAGMA user_version = 1"); }, {"--read-only"},
       nullptr, "it holds no records table"},
      {"a descriptor limit too low for the store sessions",
       [](const std::string&, const std::string& db) { MakeStore(db); }, {}, [] { return LimitDescriptors(24); },
       "descriptor"},
  };
  for (const RefusedStart& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    // 0755 lets the unprivileged child reach the file inside the folder.
    ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
    const std::string db = folder.File("db.sqlite");
    c.prepare(folder.path(), db);
    // The bytes are taken after prepare, so they are what the server must leave untouched.
    const std::string before = Contents(db);
    std::vector<std::string> args = {"--db", db};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ServerExit run = RunServerToExit(args, c.setUp);
    // The mode is restored before any ASSERT can return early, so the folder is never left closed.
    chmod(folder.path().c_str(), 0755);
    ASSERT_TRUE(run.exited) << run.output;
    ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
    EXPECT_EQ(WEXITSTATUS(run.status), 1) << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    EXPECT_EQ(run.output.rfind("dbserver: ", 0), 0u) << run.output;
    EXPECT_EQ(Contents(db), before) << "the file was changed";
    // A nonzero result from access means no -wal file exists beside the store.
    EXPECT_NE(access((db + "-wal").c_str(), F_OK), 0) << "a write-ahead log was started";
  }
}

TEST(Startup, AReadOnlyStoreIsServedWithEveryWriteRefused) {
  TempFolder folder;
  const std::string db = folder.File("db.sqlite");
  MakeStore(db);
  // Even with the file read-only, --read-only must let the server serve it.
  ASSERT_EQ(chmod(db.c_str(), 0444), 0);
  const std::string before = Contents(db);

  ServerProcess server;
  ASSERT_TRUE(server.Start(db, {"--read-only"}));
  int status = -1;
  EXPECT_EQ(SelectNames("", 0, status), std::vector<std::string>{"kept"});
  EXPECT_EQ(status, 0);
  // A positive status is a refusal; the record set must stay exactly {kept}.
  EXPECT_GT(Request("insert name=new"), 0);
  EXPECT_GT(Request("remove name=kept"), 0);
  std::string info;
  EXPECT_EQ(Request("DBinfo", 0, "", &info), 0);
  EXPECT_NE(info.find("Database 0: 1 record. The store is read-only: writes are refused."), std::string::npos)
      << info;
  EXPECT_EQ(SelectNames("", 0, status), std::vector<std::string>{"kept"});
  EXPECT_EQ(Contents(db), before);
}

// Every file of a folder with its bytes.
std::map<std::string, std::string> FolderContents(const std::string& folder) {
  std::map<std::string, std::string> files;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return files;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") files[name] = Contents(folder + "/" + name);
  }
  closedir(dir);
  return files;
}

std::vector<std::string> Names(const std::map<std::string, std::string>& files) {
  std::vector<std::string> names;
  for (const auto& file : files) names.push_back(file.first);
  return names;
}

// Another program holding the store open with a write of its own still in
// the log: the file, its log and the log's index are all there.
class LogHolder {
 public:
  explicit LogHolder(const std::string& path) {
    // With automatic checkpoints off, the inserted row stays in the -wal file instead of being
    // copied into the main file, and the open connection keeps the -wal and -shm files in place.
    sqlite3_open(path.c_str(), &db_);
    sqlite3_exec(db_, "PRAGMA wal_autocheckpoint=0; INSERT INTO records VALUES (0, 'fresh', 2, 1, 3, NULL);",
                 nullptr, nullptr, nullptr);
  }
  // Closing the last connection normally checkpoints the log and removes it.
  ~LogHolder() { sqlite3_close(db_); }
  LogHolder(const LogHolder&) = delete;
  LogHolder& operator=(const LogHolder&) = delete;

 private:
  sqlite3* db_ = nullptr;
};

TEST(Startup, AReadOnlyStoreLeavesItsFolderAsItFoundIt) {
  struct Case {
    const char* what;
    bool withWriter;                      // another program holds the store with a write in its log
    std::vector<std::string> names;       // what a select finds
  } cases[] = {
      {"the file alone", false, {"kept"}},
      {"the file with its log and the log's index", true, {"fresh", "kept"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    const std::string db = folder.File("db.sqlite");
    MakeStore(db);
    std::unique_ptr<LogHolder> writer;
    if (c.withWriter) writer = std::make_unique<LogHolder>(db);
    // Taken after the writer has opened, so this snapshot already includes the -wal and -shm
    // files.
    const auto before = FolderContents(folder.path());
    {
      // The server lives in this block, so it has exited before the folder is read again.
      ServerProcess server;
      ASSERT_TRUE(server.Start(db, {"--read-only"}));
      int status = -1;
      EXPECT_EQ(SelectNames("", 0, status), c.names);
      EXPECT_EQ(status, 0);
      EXPECT_GT(Request("insert name=new"), 0);
      std::string info;
      EXPECT_EQ(Request("DBinfo", 0, "", &info), 0);
      server.Signal(SIGTERM);
      ASSERT_TRUE(server.WaitForExit(10000, status));
    }
    const auto after = FolderContents(folder.path());
    // Same names: the server neither added nor removed a file.
    EXPECT_EQ(Names(after), Names(before));
    // Readers mark their place in the log's index, which belongs to the writer.
    EXPECT_EQ(after.at("db.sqlite"), before.at("db.sqlite"));
    // Only without a writer must every file, the index included, be byte for byte the same.
    if (!c.withWriter) {
      EXPECT_EQ(after, before);
    }
  }
}

TEST(Startup, AReadOnlyStoreWhoseLogHasLostItsIndexIsRefused) {
  TempFolder folder;
  const std::string db = folder.File("db.sqlite");
  const std::string source = folder.File("source.sqlite");
  MakeStore(source);
  {
    // The copies are made while the writer is still open, so the -wal still exists and holds the
    // row; the -shm index is not copied.
    LogHolder writer(source);
    WriteFile(db, Contents(source));
    WriteFile(db + "-wal", Contents(source + "-wal"));
  }
  const auto before = FolderContents(folder.path());
  const ServerExit run = RunServerToExit({"--db", db, "--read-only"});
  ASSERT_TRUE(run.exited) << run.output;
  EXPECT_EQ(WEXITSTATUS(run.status), 1) << run.output;
  EXPECT_NE(run.output.find("without its index"), std::string::npos) << run.output;
  // The refused start left behind no file, not even an index.
  EXPECT_EQ(FolderContents(folder.path()), before);
}

}  // namespace
