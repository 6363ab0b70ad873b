// Transcripts of the command loop that need no server.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "DBclient/session_credentials.h"
#include "client_shell/command_loop.h"
#include "client_shell/line_input.h"
#include "tests/support/loop_transcript.h"

namespace {

class CommandLoopTest : public ::testing::Test {
 protected:
  // Clears psswrdcli before each test because it is not a fixture member and outlives one test, so
  // a password checked below can only come from that test's own login lines.
  void SetUp() override { std::memset(psswrdcli, 0, sizeof psswrdcli); }
};

// One case: the whole text fed to the loop and the exact text expected back, prompts included; the
// prompt is the current database number followed by ">".
struct TranscriptCase {
  const char* input;
  const char* output;
};

// Shows the input of a case in test reports, with its newlines visible.
void PrintTo(const TranscriptCase& c, std::ostream* os) {
  // Each newline is shown as the two characters backslash and n, so "exit\n" prints as exit\n and
  // a case stays on one report line.
  for (const char* p = c.input; *p != '\0'; ++p) *os << (*p == '\n' ? std::string("\\n") : std::string(1, *p));
}

// Inherits CommandLoopTest, so each parameter also starts with a cleared password.
class LoopTranscript : public CommandLoopTest, public ::testing::WithParamInterface<TranscriptCase> {};

// The whole output is compared, so a missing prompt or an extra newline fails the case.
TEST_P(LoopTranscript, PrintsExactly) { EXPECT_EQ(Transcript(GetParam().input), GetParam().output); }

// Cases that reach no server. "007" switches to database 7, but "12 " with a trailing blank, "-1",
// "1 2" and "12a" are unknown requests. Blank lines and leading blanks produce no output.
// Selection requests report that no selection exists, and "Exit" is not exit. When the input ends
// after the password prompt, the goodbye follows that prompt directly, with no new database
// prompt.
INSTANTIATE_TEST_SUITE_P(
    LocalRequests, LoopTranscript,
    ::testing::Values(
        TranscriptCase{"exit\n", "0>:: Good bye!\n"},
        TranscriptCase{"exit now\n", "0>:: Good bye!\n"},
        TranscriptCase{"12\nexit\n", "0>:: DB is changed successfully: 12.\n12>:: Good bye!\n"},
        TranscriptCase{"007\nexit\n", "0>:: DB is changed successfully: 7.\n7>:: Good bye!\n"},
        TranscriptCase{"12 \nexit\n", "0>:: Unknown Request Type.\n0>:: Good bye!\n"},
        TranscriptCase{"-1\n1 2\n12a\nexit\n",
                       "0>:: Unknown Request Type.\n0>:: Unknown Request Type.\n0>:: Unknown Request Type.\n"
                       "0>:: Good bye!\n"},
        TranscriptCase{"Exit\nexit\n", "0>:: Unknown Request Type.\n0>:: Good bye!\n"},
        TranscriptCase{"openserver\nDBload\nDBstore x\nexit\n",
                       "0>:: Unknown Request Type.\n0>:: Unknown Request Type.\n0>:: Unknown Request Type.\n"
                       "0>:: Good bye!\n"},
        TranscriptCase{"\n\n  \t  \n   exit\n", "0>:: Good bye!\n"},
        TranscriptCase{"print name end\nreselect group=1 end\nfileprint name end f.txt\nexit\n",
                       "0>!: The selection does not exist.\n0>!: The selection does not exist.\n"
                       "0>!: The selection does not exist.\n0>:: Good bye!\n"},
        TranscriptCase{"login\nsecret\nexit\n", "0>Input the password: 0>:: Good bye!\n"},
        // The end of the input ends the loop like exit, once.
        TranscriptCase{"", "0>:: Good bye!\n"},
        TranscriptCase{"5\n", "0>:: DB is changed successfully: 5.\n5>:: Good bye!\n"},
        TranscriptCase{"login\n", "0>Input the password: :: Good bye!\n"},
        // A number past the int range is refused; the database stays.
        TranscriptCase{"3\n2147483648\n99999999999999999999999\n2147483647\nexit\n",
                       "0>:: DB is changed successfully: 3.\n"
                       "3>!: Error: The database number is too large (at most 2147483647).\n"
                       "3>!: Error: The database number is too large (at most 2147483647).\n"
                       "3>:: DB is changed successfully: 2147483647.\n2147483647>:: Good bye!\n"}));

// The password line is kept exactly as typed, leading and trailing blanks included, and an empty
// line sets an empty password.
TEST_F(CommandLoopTest, LoginKeepsLeadingBlanksAndAcceptsEmptyPassword) {
  Transcript("login\n  two words \nexit\n");
  EXPECT_STREQ(psswrdcli, "  two words ");
  Transcript("login\n\nexit\n");
  EXPECT_STREQ(psswrdcli, "");
}

// The line is 302 characters long. None of it is read as a number, not even the leading "12", and
// the next line, "4", is still carried out.
TEST_F(CommandLoopTest, OverlongRequestLineIsRefusedWholeAndTheLoopGoesOn) {
  const std::string longLine = "12" + std::string(300, '3');
  EXPECT_EQ(Transcript(longLine + "\n4\nexit\n"),
            "0>!: Error: The request is too long (at most 255 characters); it was not carried out.\n"
            "0>:: DB is changed successfully: 4.\n4>:: Good bye!\n");
}

// 4 + 250 + 1 = 255 characters, all digits, read as database 7; together with the previous test
// this puts the limit at 255.
TEST_F(CommandLoopTest, RequestLineOf255CharactersIsAccepted) {
  const std::string line = "0000" + std::string(250, '0') + "7";
  ASSERT_EQ(line.size(), 255u);
  EXPECT_EQ(Transcript(line + "\nexit\n"), "0>:: DB is changed successfully: 7.\n7>:: Good bye!\n");
}

// 512 characters are refused and 511 accepted. After a refusal psswrdcli still holds "first", and
// the message follows the prompt on the same line.
TEST_F(CommandLoopTest, OverlongPasswordIsRefusedAndThePreviousOneStays) {
  Transcript("login\nfirst\nexit\n");
  EXPECT_EQ(Transcript("login\n" + std::string(512, 'x') + "\nexit\n"),
            "0>Input the password: !: Error: The password is too long (at most 511 characters); the previous "
            "password stays.\n0>:: Good bye!\n");
  EXPECT_STREQ(psswrdcli, "first");
  Transcript("login\n" + std::string(511, 'y') + "\nexit\n");
  EXPECT_EQ(std::string(psswrdcli), std::string(511, 'y'));
}

// Hands out prepared outcomes, as a terminal does when the user presses
// Ctrl-C at the password prompt.
class ScriptedInput : public LineInput {
 public:
  // One scripted read: the outcome to report and the text put into the caller's buffer.
  struct Step {
    LineStatus status;
    const char* text;
  };
  explicit ScriptedInput(std::vector<Step> steps) : steps_(std::move(steps)) {}

  // The prompt is ignored, so the output holds no prompts. Both kinds of read take the next step
  // from one shared list, so the step after "login" is the password read.
  LineStatus ReadRequest(const std::string&, char* line, std::size_t capacity) override {
    return Next(line, capacity);
  }
  LineStatus ReadPassword(const std::string&, char* line, std::size_t capacity) override {
    return Next(line, capacity);
  }

 private:
  // Once the steps run out, every read reports kEnd, which the loop treats as the end of the
  // input. snprintf cuts the text to capacity and zero-terminates it.
  LineStatus Next(char* line, std::size_t capacity) {
    if (next_ == steps_.size()) return LineStatus::kEnd;
    const Step& step = steps_[next_++];
    std::snprintf(line, capacity, "%s", step.text);
    return step.status;
  }

  std::vector<Step> steps_;
  std::size_t next_ = 0;
};

// The kCancelled step arrives at the password read and must leave "first" in place. The final
// goodbye comes from the loop running out of steps after "3".
TEST_F(CommandLoopTest, CancelledLoginKeepsThePreviousPassword) {
  std::strcpy(psswrdcli, "first");
  ScriptedInput input({{LineStatus::kOk, "login"}, {LineStatus::kCancelled, ""}, {LineStatus::kOk, "3"}});
  std::ostringstream out;
  EXPECT_EQ(RunCommandLoop(input, out), 0);
  EXPECT_EQ(out.str(),
            "!: The login was cancelled; the previous password stays.\n"
            ":: DB is changed successfully: 3.\n:: Good bye!\n");
  EXPECT_STREQ(psswrdcli, "first");
}

// "8" without a newline is still switched to before the end of the input gives the goodbye.
TEST_F(CommandLoopTest, LastLineWithoutNewlineIsStillCarriedOut) {
  EXPECT_EQ(Transcript("8"), "0>:: DB is changed successfully: 8.\n8>:: Good bye!\n");
}

}  // namespace

namespace {

// Runs the loop with --bail on `input`; the output and the exit status.
std::pair<std::string, int> BailingRun(const std::string& input) {
  std::istringstream in(input);
  std::ostringstream out;
  std::ostringstream reasons;
  // Prompts go to the same stream as messages, so the output below contains "3>".
  StreamLineInput lines(in, out);
  LoopOptions options;
  options.bail = true;
  // What the loop writes to reasons is kept out of the compared output.
  options.reasons = &reasons;
  const int status = RunCommandLoop(lines, out, options);
  return {out.str(), status};
}

// Each failing line sits between "3" and "7". The output must stop right after the failure
// message, so "7" never runs and the status is kBailedOutStatus. The last run shows that a login,
// an empty line and a blank-only line do not bail.
TEST_F(CommandLoopTest, BailStopsAtEveryKindOfFailureAndOnlyThere) {
  const std::string tooLong(300, 'x');
  const std::string passwordTooLong(600, 'p');
  const std::pair<std::string, std::string> failing[] = {
      {"12 ", ":: Unknown Request Type.\n"},
      {"openserver", ":: Unknown Request Type.\n"},
      {"print name end", "!: The selection does not exist.\n"},
      {"99999999999", "!: Error: The database number is too large (at most 2147483647).\n"},
      {tooLong, "!: Error: The request is too long (at most 255 characters); it was not carried out.\n"},
      {"login\n" + passwordTooLong,
       "Input the password: !: Error: The password is too long (at most 511 characters); the previous password "
       "stays.\n"},
  };
  for (const auto& [line, message] : failing) {
    // Only the first 20 characters, so the 300- and 600-character cases stay readable in the
    // report.
    SCOPED_TRACE(line.substr(0, 20));
    const auto [output, status] = BailingRun("3\n" + line + "\n7\n");
    EXPECT_EQ(status, kBailedOutStatus);
    EXPECT_EQ(output, "0>:: DB is changed successfully: 3.\n3>" + message);
  }
  const auto [output, status] = BailingRun("3\nlogin\nsecret\n\n   \nexit\n");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(output, "0>:: DB is changed successfully: 3.\n3>Input the password: 3>:: Good bye!\n");
}

}  // namespace
