// Whole sessions through the command loop (in process and as the built
// program) against the scripted server: what the user sees, and what
// reaches the server.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "command_loop.h"
#include "loop_transcript.h"
#include "exchange_fixture.h"
#include "info_answer.h"
#include "line_input.h"
#include "record_stream.h"
#include "session_state.h"

namespace {

// Runs the built client with `input` on its standard input and returns
// what it wrote on its standard output; gives up after a few seconds.
std::string RunClientProgram(const std::string& input) {
  // The O_CLOEXEC ends do not survive execl, so the program keeps only the copies placed on its
  // standard input and output. If it inherited toChild[1], its input would never reach end of
  // file.
  int toChild[2];
  int fromChild[2];
  if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) return "pipe failed";
  const pid_t child = fork();
  // In the child, dup2 puts the pipe ends on descriptors 0 and 1. Those copies lack close-on-exec
  // and survive execl. If execl fails, exit code 127 makes the parent's exit-status check fail.
  if (child == 0) {
    dup2(toChild[0], STDIN_FILENO);
    dup2(fromChild[1], STDOUT_FILENO);
    execl(RECDB_DBCLI_PATH, RECDB_DBCLI_PATH, static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent closes the ends it does not use. If it kept fromChild[1], its own read below would
  // never see end of file.
  close(toChild[0]);
  close(fromChild[1]);
  // The input is small: it fits the pipe, so writing it first cannot block.
  if (write(toChild[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) ADD_FAILURE() << "write";
  // Closing the write end gives the client end of file after the final "exit" line.
  close(toChild[1]);

  std::string output;
  // The deadline is checked before each poll, so a client that never closes its output is killed
  // after 10 seconds instead of hanging the test.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    pollfd p{fromChild[0], POLLIN, 0};
    if (std::chrono::steady_clock::now() > giveUp) {
      ADD_FAILURE() << "the client did not end";
      kill(child, SIGKILL);
      break;
    }
    // A 100 ms timeout or an interrupted poll goes back to the deadline check.
    if (poll(&p, 1, 100) <= 0) continue;
    char chunk[4096];
    const ssize_t got = read(fromChild[0], chunk, sizeof chunk);
    // Zero means every writer of the pipe has closed it. A negative value is an error. Either ends
    // collection.
    if (got <= 0) break;
    output.append(chunk, static_cast<std::size_t>(got));
  }
  close(fromChild[0]);
  int status = 0;
  // After SIGKILL, WIFEXITED is false, so the status expectation fails as well.
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "exit status " << status;
  return output;
}

// The prompt shows the current database: "0>" until the line "7" switches it, then "7>". Login and
// the switch print their reports after the prompt of the line they answer.
const char kLoginInsertInput[] = "login\nsecret\n7\ninsert name=a\nexit\n";
const char kLoginInsertOutput[] =
    "0>Input the password: 0>:: DB is changed successfully: 7.\n7>:: New Data is inserted successfully.\n"
    "7>:: Good bye!\n";

// Exactly one frame is expected. The password and database given earlier reach the server only
// inside the insert's frame.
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

// The same input goes to the built program, which must print the same text and send the same frame
// as the in-process loop.
TEST_F(TranscriptTest, BuiltProgramLoginDatabaseSwitchAndInsert) {
  EXPECT_EQ(RunClientProgram(kLoginInsertInput), kLoginInsertOutput);
  ExpectLoginInsertFrame(server());
}

// A single record with no AppendStreamEnd. The selecting case expects success with the whole of it
// and code -10 when it is cut to five bytes.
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

// The server closes before sending the status byte. An insert answered this way reports -6.
ScriptedAnswer NoStatus() {
  ScriptedAnswer answer;
  answer.closeBeforeStatus = true;
  return answer;
}

// Status 'p' reports -100 for every request shown. For DBinfo, a length of -1 reports -8, and a
// length of 100 followed by only 50 bytes reports -9.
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
    // Each case scripts one fresh answer, so answers do not carry over between sessions.
    server().Script({c.answer});
    EXPECT_EQ(Transcript(std::string(c.line) + "\nexit\n"), std::string("0>") + c.message + "0>:: Good bye!\n")
        << c.line;
  }
}

TEST_F(TranscriptTest, RequestLineGoesOutNormalisedWithOneTrailingBlank) {
  // Leading, trailing and repeated blanks collapse, and one blank is appended: "  insert   name=x
  // " goes out as "insert name=x ".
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
  // The first select gets the whole two-record stream. The second gets it with six bytes cut off
  // (-10). The third is refused (-100).
  server().Script({Status(0, stream), Status(0, stream.substr(0, stream.size() - 6)), Status('p')});

  const std::string output = Transcript("select\nselect\nselect\nprint name end\nexit\n");
  const std::string selects =
      "0>:: The Selecting is done successfully.\n0>!: Error: in selecting: -10.\n"
      "0>!: Error: in selecting: -100.\n0>";
  // Only the text before and after the listing is compared. The kept selection is checked directly
  // below.
  EXPECT_EQ(output.substr(0, selects.size()), selects);
  const std::string printed = ":: The Printing is done successfully.\n0>:: Good bye!\n";
  ASSERT_GE(output.size(), printed.size());
  EXPECT_EQ(output.substr(output.size() - printed.size()), printed);
  // Both counts stay at 2 after the two failed selects.
  ASSERT_EQ(DL.count, 2);
  ASSERT_EQ(MainSelectionList.count, 2);
  // head.next reaches the first record received and head.prev the last, with its info intact.
  EXPECT_STREQ(MainSelectionList.head.next->elm->data.name, "first");
  EXPECT_STREQ(MainSelectionList.head.prev->elm->data.name, "second");
  EXPECT_STREQ(MainSelectionList.head.prev->elm->data.info, "info");
}

// No server runs in this test, so every request fails to connect and reports -3.
TEST(TranscriptNoServer, RequestsWithoutAServerReportConnectFailure) {
  SetCredentials("", 0);
  EXPECT_EQ(Transcript("insert name=a\nDBinfo\nselect\nexit\n"),
            "0>!: Error: New Data is inserted unsuccessfully: -3.\n"
            "0>!: Error: in getting the DataBase information: -3.\n"
            "0>!: Error: in selecting: -3.\n0>:: Good bye!\n");
}

}  // namespace
