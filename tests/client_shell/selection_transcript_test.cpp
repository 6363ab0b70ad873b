// Whole sessions over a selection fetched from the scripted server:
// select, then reselect, print and fileprint through the command loop,
// compared byte for byte with what the user sees.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "client_shell/command_loop.h"
#include "client_shell/line_input.h"
#include "protocol/record_stream.h"
#include "tests/support/exchange_fixture.h"
#include "tests/support/loop_transcript.h"
#include "tests/support/record_builder.h"

namespace {


// Four records in received order: none of the three sort orders.
std::string FourRecordStream() {
  std::string stream;
  AppendRecord(stream, Record("beta", 5, 1, 2, "second word"));
  AppendRecord(stream, Record("alpha", 7, 3, 0));
  AppendRecord(stream, Record("delta", 2, -1, 4, ""));
  AppendRecord(stream, Record("gamma", 5, 2, 4, "x"));
  AppendStreamEnd(stream);
  return stream;
}

const char kSelected[] = "0>:: The Selecting is done successfully.\n";
const char kPrinted[] = ":: The Printing is done successfully.\n";
const char kReselected[] = ":: The ReSelecting is done successfully.\n";
const char kBye[] = "0>:: Good bye!\n";

class SelectionTranscript : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    server().Script({Status(0, FourRecordStream())});
  }

  std::string Session(const std::string& requests) { return Transcript("select\n" + requests + "exit\n"); }
};

TEST_F(SelectionTranscript, PrintListsTheReceivedOrderWithChosenFields) {
  EXPECT_EQ(Session("print info rating group name end\n"),
            std::string(kSelected) +
                "0> > beta\t5\t1.2\tsecond word\n > alpha\t7\t3.0\t\n > delta\t2\t-1.4\t\n > gamma\t5\t2.4\tx\n" +
                kPrinted + kBye);
}

TEST_F(SelectionTranscript, EachSortKeyAndItsPriority) {
  EXPECT_EQ(Session("print name sort rating group end\nprint name sort rating end\nprint name sort info end\n"),
            std::string(kSelected) +
                // group before rating; equal groups keep their order (beta, gamma)
                "0> > delta\t\n > beta\t\n > gamma\t\n > alpha\t\n" + kPrinted +
                // no quotient first, then ascending quotients; equal quotients by name
                "0> > alpha\t\n > delta\t\n > beta\t\n > gamma\t\n" + kPrinted +
                // the info bit orders nothing: the last order stays
                "0> > alpha\t\n > delta\t\n > beta\t\n > gamma\t\n" + kPrinted + kBye);
}

TEST_F(SelectionTranscript, ReselectWithoutCriteriaKeepsAllAndCriteriaNarrow) {
  EXPECT_EQ(Session("reselect\nprint name end\nreselect group=2-5 end\nprint name end\n"
                    "reselect rating=1.2-* end\nprint name end\n"),
            std::string(kSelected) + "0>" + kReselected + "0> > beta\t\n > alpha\t\n > delta\t\n > gamma\t\n" +
                kPrinted + "0>" + kReselected + "0> > beta\t\n > delta\t\n > gamma\t\n" + kPrinted + "0>" +
                kReselected + "0> > beta\t\n > gamma\t\n" + kPrinted + kBye);
}

TEST_F(SelectionTranscript, NarrowingKeepsTheOrderOfAnEarlierSort) {
  // Sorted by rating the survivors read alpha, beta, gamma; received, beta, alpha, gamma.
  EXPECT_EQ(Session("print sort rating end\nreselect group=5-7 end\nprint name end\n"),
            std::string(kSelected) + "0> > \n > \n > \n > \n" + kPrinted + "0>" + kReselected +
                "0> > alpha\t\n > beta\t\n > gamma\t\n" + kPrinted + kBye);
}

TEST_F(SelectionTranscript, FilePrintWritesTheFileAndReportsFailures) {
  const std::string path = ::testing::TempDir() + "selection_transcript.txt";
  const std::string tooLong(128, 'f');
  EXPECT_EQ(Session("fileprint name group end " + path + "\nfileprint name end " + tooLong +
                    "\nfileprint name end /no/such/folder/x.txt\nfileprint name end /dev/full\n"),
            std::string(kSelected) + "0>:: The Printing in file is done successfully.\n" +
                "0>!: Error: The filename is incorrect.\n" + "0>!: Error: in printing: -2.\n" +
                "0>!: Error: in printing: -3.\n" + kBye);
  std::ifstream file(path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  EXPECT_EQ(content.str(), "beta\t5\t\nalpha\t7\t\ndelta\t2\t\ngamma\t5\t\n");
  std::remove(path.c_str());
  std::ifstream refused(tooLong);
  EXPECT_FALSE(refused.good());
}

TEST_F(SelectionTranscript, FailedSelectKeepsTheEarlierSelectionPrintable) {
  // After the first, whole answer of the fixture: a cut stream and two refusals.
  server().Script({Status(0, FourRecordStream().substr(0, 20)), Status('p'), Status(3)});
  EXPECT_EQ(Session("reselect group=5\nselect\nselect\nselect\nprint name end\n"),
            std::string(kSelected) + "0>" + kReselected + "0>!: Error: in selecting: -10.\n" +
                "0>!: Error: in selecting: -100.\n" + "0>!: Error: in selecting: -7.\n" +
                "0> > beta\t\n > gamma\t\n" + kPrinted + kBye);
}

}  // namespace
