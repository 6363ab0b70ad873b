// Whole sessions through the command loop (in process and as the built
// program) against the scripted server: what the user sees, and what
// reaches the server.
#include <sstream>
#include <string>
#include <vector>

#include "client_shell/command_loop.h"
#include "client_shell/line_input.h"
#include "client_shell/session_state.h"
#include "protocol/info_answer.h"
#include "protocol/record_stream.h"
#include "tests/support/client_program.h"
#include "tests/support/exchange_fixture.h"
#include "tests/support/loop_transcript.h"

namespace {

// Shared by the in-process test and the built-program test, so both must print byte-identical
// output for the same input.
const char kLoginInsertInput[] = "login\nsecret\n7\ninsert name=a\nexit\n";
const char kLoginInsertOutput[] =
    "0>Input the password: 0>:: DB is changed successfully: 7.\n7>:: New Data is inserted successfully.\n"
    "7>:: Good bye!\n";

// Exactly one frame is expected. It is the insert, carrying the password from the earlier login
// and database 7 from the earlier switch, with its request text zero-terminated.
void ExpectLoginInsertFrame(ScriptedServer& server) {
  const std::vector<ReceivedFrame> frames = server.Frames(1);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].password, "secret");
  EXPECT_EQ(frames[0].database, 7);
  EXPECT_EQ(frames[0].request, "insert name=a");
  EXPECT_TRUE(frames[0].requestTerminated);
}

using TranscriptTest = ServerTest;

TEST_F(TranscriptTest, LoginDatabaseSwitchAndInsert) {
  EXPECT_EQ(Transcript(kLoginInsertInput), kLoginInsertOutput);
  ExpectLoginInsertFrame(server());
}

TEST_F(TranscriptTest, BuiltProgramLoginDatabaseSwitchAndInsert) {
  // The user sees the same transcript from the program run on its own, and it must exit normally
  // with code 0.
  const ClientRun run = RunClient(kLoginInsertInput, ".", 10000);
  EXPECT_TRUE(run.exited && run.exitCode == 0) << "exit code " << run.exitCode;
  EXPECT_EQ(run.output, kLoginInsertOutput);
  ExpectLoginInsertFrame(server());
}

// A single default record named "ab" with no stream end added; its first 5 bytes give the
// cut-stream case below.
std::string OneRecordStream() {
  StRec rec;
  std::strcpy(rec.name, "ab");
  std::string out;
  AppendRecord(out, rec);
  return out;
}

struct LoopCase {
  const char* line;
  ScriptedAnswer answer;
  const char* message;
};

// The server closes the connection before sending any status byte.
ScriptedAnswer NoStatus() {
  ScriptedAnswer answer;
  answer.closeBeforeStatus = true;
  return answer;
}

// Each line is run against one scripted answer. Status 'p' gives -100, status 1 gives -7, and a
// missing status gives -6. A cut select stream gives -10, a negative info size -8, and 100 bytes
// announced but 50 sent gives -9.
TEST_F(TranscriptTest, ServerRequestsReportTheirOutcome) {
  const std::vector<LoopCase> cases = {
      {"closeserver", Status(0), ":: The Server was closed.\n"},
      {"closeserver", Status('p'), "!: Error: The Server was not closed: -100.\n"},
      {"insert name=a", Status(1), "!: Error: New Data is inserted unsuccessfully: -7.\n"},
      {"insert name=a", NoStatus(), "!: Error: New Data is inserted unsuccessfully: -6.\n"},
      {"remove name=a", Status(0), ":: The data with this name is removed.\n"},
      {"remove name=a", Status('p'), "!: Error: in removing: -100.\n"},
      {"select name=*", Status(0, OneRecordStream()), ":: The Selecting is done successfully.\n"},
      {"select name=*", Status(0, OneRecordStream().substr(0, 5)), "!: Error: in selecting: -10.\n"},
      {"DBinfo", Status(0, EncodeInfoAnswer("three records")), "three records\n"},
      {"DBinfo", Status(0, EncodeInfoAnswer("")), "\n"},
      {"DBinfo", Status(0, Int32Bytes(-1)), "!: Error: in getting the DataBase information: -8.\n"},
      {"DBinfo", Status(0, Int32Bytes(100) + std::string(50, 'x')),
       "!: Error: in getting the DataBase information: -9.\n"},
  };
  for (const LoopCase& c : cases) {
    server().Script({c.answer});
    EXPECT_EQ(Transcript(std::string(c.line) + "\nexit\n"), std::string("0>") + c.message + "0>:: Good bye!\n")
        << c.line;
  }
}

// Leading blanks are dropped, and inner runs of blanks become one blank. The trailing blanks
// become exactly one blank.
TEST_F(TranscriptTest, RequestLineGoesOutNormalisedWithOneTrailingBlank) {
  Transcript("  insert   name=x  \nexit\n");
  const std::vector<ReceivedFrame> frames = server().Frames(1);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].request, "insert name=x ");
}

TEST_F(TranscriptTest, FailedSelectKeepsTheEarlierSelection) {
  StRec first;
  std::strcpy(first.name, "first");
  StRec second;
  std::strcpy(second.name, "second");
  second.SetInfo("info");
  std::string stream;
  AppendRecord(stream, first);
  AppendRecord(stream, second);
  AppendStreamEnd(stream);
  // The full two-record stream comes first. Next comes the same stream without its last 6 bytes
  // (-10), then a 'p' status (-100).
  server().Script({Status(0, stream), Status(0, stream.substr(0, stream.size() - 6)), Status('p')});

  const std::string output = Transcript("select\nselect\nselect\nprint name end\nexit\n");
  const std::string selects =
      "0>:: The Selecting is done successfully.\n0>!: Error: in selecting: -10.\n"
      "0>!: Error: in selecting: -100.\n0>";
  EXPECT_EQ(output.substr(0, selects.size()), selects);
  const std::string printed = ":: The Printing is done successfully.\n0>:: Good bye!\n";
  ASSERT_GE(output.size(), printed.size());
  EXPECT_EQ(output.substr(output.size() - printed.size()), printed);
  // Both failed selects must leave the first selection whole: two records, the one received first
  // after head and the last before it, with its info text kept.
  ASSERT_EQ(DL.count, 2);
  ASSERT_EQ(MainSelectionList.count, 2);
  EXPECT_STREQ(MainSelectionList.head.next->elm->data.name, "first");
  EXPECT_STREQ(MainSelectionList.head.prev->elm->data.name, "second");
  EXPECT_STREQ(MainSelectionList.head.prev->elm->data.info, "info");
}

// No scripted server runs here, so each server request fails to connect with -3, and the loop
// still reaches exit.
TEST(TranscriptNoServer, RequestsWithoutAServerReportConnectFailure) {
  SetCredentials("", 0);
  EXPECT_EQ(Transcript("insert name=a\nDBinfo\nselect\nexit\n"),
            "0>!: Error: New Data is inserted unsuccessfully: -3.\n"
            "0>!: Error: in getting the DataBase information: -3.\n"
            "0>!: Error: in selecting: -3.\n0>:: Good bye!\n");
}

}  // namespace
