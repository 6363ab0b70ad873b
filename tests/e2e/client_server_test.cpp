// The two real programs together: dbcli driven through a pipe against
// dbserver on a temporary database.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/processes.h"

namespace {

// The lines a run printed, each without the prompts in front of it.
std::vector<std::string> Lines(const std::string& output) {
  // A prompt is an optionally negative number followed by ">". Several can stack when lines print
  // nothing, so "0>7>:: x" becomes ":: x".
  static const std::regex prompts("^(-?[0-9]+>)+");
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) lines.push_back(std::regex_replace(line, prompts, ""));
  return lines;
}

// Only the listing lines of `print`.
std::vector<std::string> Listing(const std::string& output) {
  std::vector<std::string> listing;
  for (const std::string& line : Lines(output)) {
    // rfind at position 0 tests for the prefix " > ".
    if (line.rfind(" > ", 0) == 0) listing.push_back(line);
  }
  return listing;
}

// Only the reports (":: " and "!: "), wherever a prompt left them.
std::vector<std::string> Reports(const std::string& output) {
  // regex_search, not regex_match, so a report is found after text a prompt left on the same line,
  // such as "Input the password: ".
  static const std::regex report("(::|!:) .*");
  std::vector<std::string> reports;
  for (const std::string& line : Lines(output)) {
    std::smatch found;
    if (std::regex_search(line, found, report)) reports.push_back(found.str());
  }
  return reports;
}

// A missing file gives an empty string, which fails the comparison instead of throwing.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ClientServerTest : public ::testing::Test {
 protected:
  void StartServer(const std::string& password = "") {
    ASSERT_TRUE(server_.Start(folder_.File("db.sqlite"), {}, password));
  }

  // dbcli runs inside the temporary folder, so the fileprint outputs land where ReadFile looks.
  std::string Run(const std::string& input) {
    const ClientRun run = RunClient(input, folder_.path());
    EXPECT_TRUE(run.exited) << "dbcli did not end; it printed:\n" << run.output;
    EXPECT_EQ(run.exitCode, 0);
    return run.output;
  }

  TempFolder folder_;
  ServerProcess server_;
};

// The records cover a trailing "end", a missing info, an empty info and a capitalised name.
// Listings come in byte order of names, so "Delta" sorts before "alpha".
const char kRecords[] =
    "insert name=beta group=2 rating=1.2 info=second end\n"
    "insert name=alpha group=5 rating=3.4\n"
    "insert name=gamma group=3 rating=2.1 info=\n"
    "insert name=Delta group=4 rating=7.7 info=bold\n";

TEST_F(ClientServerTest, InsertSelectPrintReselectFileprintInfoRemoveClose) {
  StartServer();
  const std::string output = Run(std::string(kRecords) +
                                 "select\n"
                                 "print name group rating info\n"
                                 "reselect group=2-4\n"
                                 "print name sort rating end\n"
                                 "fileprint name group end out.txt\n"
                                 "fileprint name info end page.html HTML\n"
                                 "DBinfo\n"
                                 "remove name=beta\n"
                                 "remove name=beta\n"
                                 "select\n"
                                 "print name\n"
                                 "closeserver\n"
                                 "exit\n");
  EXPECT_EQ(Listing(output), (std::vector<std::string>{
                                 " > Delta\t4\t7.7\tbold",
                                 " > alpha\t5\t3.4\t",
                                 " > beta\t2\t1.2\tsecond",
                                 " > gamma\t3\t2.1\t",
                                 " > beta\t",   // reselected, by rating: 1/2
                                 " > Delta\t",  // 7/7
                                 " > gamma\t",  // 2/1
                                 " > Delta\t",  // after the removal
                                 " > alpha\t",
                                 " > gamma\t",
                             }));
  const std::vector<std::string> reports = Reports(output);
  // The count is 16 because DBinfo prints its answer without a ":: " report. Counting, index 15 is
  // the goodbye and index 14 is closeserver.
  ASSERT_EQ(reports.size(), 16u) << output;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(reports[i], ":: New Data is inserted successfully.");
  EXPECT_EQ(reports[4], ":: The Selecting is done successfully.");
  EXPECT_EQ(reports[6], ":: The ReSelecting is done successfully.");
  EXPECT_EQ(reports[8], ":: The Printing in file is done successfully.");
  EXPECT_EQ(reports[10], ":: The data with this name is removed.");
  // Removing a name that is already gone reports -7.
  EXPECT_EQ(reports[11], "!: Error: in removing: -7.");
  EXPECT_EQ(reports[14], ":: The Server was closed.");
  EXPECT_NE(output.find("Database 0: 4 records."), std::string::npos) << output;

  // Each field printed is followed by a tab. The lines keep the order of the sorted print before
  // them.
  EXPECT_EQ(ReadFile(folder_.File("out.txt")), "beta\t2\t\nDelta\t4\t\ngamma\t3\t\n");
  const std::string page = ReadFile(folder_.File("page.html"));
  EXPECT_NE(page.find("<HTML>"), std::string::npos);
  EXPECT_NE(page.find(">Delta</TD>"), std::string::npos);
  EXPECT_NE(page.find(">bold</TD>"), std::string::npos);

  int status = -1;
  // closeserver ends the server, which must then exit with code 0.
  ASSERT_TRUE(server_.WaitForExit(10000, status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The second "a" in database 0 is refused. The "a" in database 7 is accepted, so names are unique
// only within a database. Database 3 selects nothing and reports 0 records.
TEST_F(ClientServerTest, DuplicatesAreRefusedAndDatabasesKeptApart) {
  StartServer();
  const std::string output = Run(
      "insert name=a group=1\n"
      "insert name=a group=2\n"
      "7\n"
      "insert name=a group=7\n"
      "select\n"
      "print name group\n"
      "0\n"
      "select\n"
      "print name group\n"
      "3\n"
      "select\n"
      "print name group\n"
      "DBinfo\n"
      "exit\n");
  EXPECT_EQ(Listing(output), (std::vector<std::string>{" > a\t7\t", " > a\t1\t"}));
  EXPECT_NE(output.find("!: Error: New Data is inserted unsuccessfully: -7."), std::string::npos) << output;
  EXPECT_NE(output.find("Database 3: 0 records."), std::string::npos) << output;
}

TEST_F(ClientServerTest, AWrongPasswordIsRefusedWithItsOwnCode) {
  StartServer("right one");
  // Before login, the password is empty. Both it and "wrong" are refused with -100 by every
  // request, and login itself prints no report.
  const std::string output = Run(
      "insert name=a\n"
      "login\nwrong\n"
      "insert name=b\n"
      "select\n"
      "DBinfo\n"
      "closeserver\n"
      "login\nright one\n"
      "insert name=c\n"
      "select\n"
      "print name\n"
      "exit\n");
  EXPECT_EQ(Listing(output), (std::vector<std::string>{" > c\t"}));
  const std::vector<std::string> reports = Reports(output);
  EXPECT_EQ(reports, (std::vector<std::string>{
                         "!: Error: New Data is inserted unsuccessfully: -100.",
                         "!: Error: New Data is inserted unsuccessfully: -100.",
                         "!: Error: in selecting: -100.",
                         "!: Error: in getting the DataBase information: -100.",
                         "!: Error: The Server was not closed: -100.",
                         ":: New Data is inserted successfully.",
                         ":: The Selecting is done successfully.",
                         ":: The Printing is done successfully.",
                         ":: Good bye!",
                     }))
      << output;
}

TEST_F(ClientServerTest, SelectAndReselectWithTheSameWordsGiveTheSameRecords) {
  StartServer();
  std::string records;
  for (int i = 0; i < 40; ++i) {
    // Names with i % 3 == 0 get "ab": i = 0, 3, …, 39, which gives the 14 names the "name=ab*"
    // case expects.
    records += "insert name=" + std::string(i % 3 == 0 ? "ab" : i % 3 == 1 ? "ba" : "x") + std::to_string(i) +
               " group=" + std::to_string(i % 7) + " rating=" + std::to_string(i % 5) + "." +
               std::to_string(i % 4) + (i % 2 == 0 ? " info=i" : "") + "\n";
  }
  // 41 reports: the 40 inserts plus the goodbye.
  ASSERT_EQ(Reports(Run(records + "exit\n")).size(), 41u);

  // The criteria include open ends marked with "*", a reversed range ("3-1") and an "end" placed
  // first.
  const char* criteria[] = {
      "",
      "name=ab*",
      "name=*1*",
      "name=x2",
      "group=2-4",
      "group=5",
      "group=*",
      "rating=1.2-3.1",
      "rating=2.0",
      "rating=*-1.1",
      "rating=2.3-*",
      "name=*a* group=1-6 rating=1.3-4.1 end",
      "group=3-1",
      "end group=1",
  };
  for (const char* words : criteria) {
    // An empty criterion sends a bare "select". Any other adds one blank before the words.
    const std::string suffix = *words == '\0' ? "" : std::string(" ") + words;
    const std::string bySelect = Run("select" + suffix + "\nprint name group rating info\nexit\n");
    const std::string byReselect =
        Run("select\nreselect" + suffix + "\nprint name group rating info\nexit\n");
    // Reselecting from a full selection with the same words must list exactly what the server's
    // select returns.
    EXPECT_EQ(Listing(bySelect), Listing(byReselect)) << words;
    if (*words == '\0') {
      EXPECT_EQ(Listing(bySelect).size(), 40u);
    } else if (std::string(words) == "name=ab*") {
      EXPECT_EQ(Listing(bySelect).size(), 14u);
    }
    EXPECT_NE(bySelect.find(":: The Printing is done successfully."), std::string::npos) << bySelect;
  }
}

}  // namespace
