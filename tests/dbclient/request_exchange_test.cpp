// insert, remove and closeserver against the scripted server: result
// codes, the frame on the wire, and descriptors left behind.
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "DBclient/connection.h"
#include "DBclient/dbclient.h"
#include "DBclient/request_exchange.h"
#include "DBclient/result_codes.h"
#include "tests/support/exchange_fixture.h"

namespace {

using Operation = std::function<int(const char*)>;

// One status-only client call with its label for failure messages and the request text it is
// given.
struct NamedOperation {
  const char* name;
  Operation run;
  const char* request;
};

// The operations that read back nothing but a status byte, so every AnswerCase applies to each of
// them.
const std::vector<NamedOperation> kStatusOnlyOperations = {
    {"insert", InsertDataDBcli, "insert name=a group=1"},
    {"remove", RemoveDataDBcli, "remove name=a"},
    {"closeserver", CloseServer, "closeserver"},
};

// A scripted server answer and the result code the client must return for it.
struct AnswerCase {
  const char* what;
  ScriptedAnswer answer;
  int code;
};

// Builds the cases afresh on each call, so callers can change their copies freely.
std::vector<AnswerCase> AnswerCases() {
  ScriptedAnswer noStatus;
  noStatus.closeBeforeStatus = true;
  ScriptedAnswer reset;
  reset.resetBeforeStatus = true;
  // Bytes after a 0 status must not change the result: the status-only calls read just the status.
  ScriptedAnswer trailing = Status(0, "bytes nobody reads");
  // 'p' gives kPasswordRefused, while any other nonzero status, 1 as well as 0xff, gives kRefused.
  return {
      {"status 0", Status(0), kExchangeOk},
      {"status 0 and stray bytes", trailing, kExchangeOk},
      {"status p", Status('p'), kPasswordRefused},
      {"status 1", Status(1), kRefused},
      {"status 0xff", Status(0xff), kRefused},
      {"closed before the status", noStatus, kNoStatus},
      {"reset before the status", reset, kStatusReadFailed},
  };
}

using RequestExchangeTest = ServerTest;

// Each answer is tried whole and again delivered one byte at a time, so a status read that assumes
// one read returns everything would show up here.
TEST_F(RequestExchangeTest, EveryStatusOnlyRequestMapsTheAnswerToItsCode) {
  for (bool pieces : {false, true}) {
    for (const NamedOperation& op : kStatusOnlyOperations) {
      // Copied by value because the copy's inOneBytePieces is set before it is scripted.
      for (AnswerCase c : AnswerCases()) {
        c.answer.inOneBytePieces = pieces;
        // One scripted answer per request, since each operation opens one connection.
        server().Script({c.answer});
        // The message names the operation, the answer and the delivery mode, so a failure points
        // at one of the 3 × 7 × 2 combinations.
        EXPECT_EQ(op.run(op.request), c.code) << op.name << ", " << c.what << (pieces ? ", in pieces" : "");
      }
    }
  }
}

TEST_F(RequestExchangeTest, FrameCarriesPasswordDatabaseAndTerminatedRequest) {
  // The password and database set here are what the next frame must carry.
  SetCredentials("secret", 12);
  ASSERT_EQ(InsertDataDBcli("insert name=x "), kExchangeOk);
  SetCredentials("", 0);
  ASSERT_EQ(CloseServer("closeserver"), kExchangeOk);

  const std::vector<ReceivedFrame> frames = server().Frames(2);
  ASSERT_EQ(frames.size(), 2u);
  // 4 + 6 + 4 + 15 is a 4-byte length, the 6 password bytes, the 4-byte database 12, then the 14
  // request characters and their terminating zero.
  EXPECT_EQ(frames[0].bytes, std::string("\x06\0\0\0secret\x0c\0\0\0insert name=x \0", 4 + 6 + 4 + 15));
  EXPECT_EQ(frames[0].password, "secret");
  EXPECT_EQ(frames[0].database, 12);
  EXPECT_EQ(frames[0].request, "insert name=x ");  // the trailing blank is kept
  EXPECT_TRUE(frames[0].requestTerminated);
  // An empty password and database 0 give 8 zero bytes, then the 11 request characters and their
  // terminator, which makes 20.
  EXPECT_EQ(frames[1].bytes, std::string("\0\0\0\0\0\0\0\0closeserver\0", 20));
}

TEST_F(RequestExchangeTest, LongestPasswordAndNegativeDatabaseGoOutWhole) {
  const std::string password(kMaxPasswordLength, 'w');
  SetCredentials(password.c_str(), -2);
  // "remove " is 7 characters, so the request is exactly kMaxRequestLength long.
  const std::string request = "remove " + std::string(kMaxRequestLength - 7, 'r');
  ASSERT_EQ(RemoveDataDBcli(request.c_str()), kExchangeOk);
  const std::vector<ReceivedFrame> frames = server().Frames(1);
  ASSERT_EQ(frames.size(), 1u);
  // The database -2 goes out as "\xfe\xff\xff\xff", its little-endian two's-complement form.
  EXPECT_EQ(frames[0].bytes, Int32Bytes(511) + password + "\xfe\xff\xff\xff" + request + std::string(1, '\0'));
}

TEST_F(RequestExchangeTest, NoDescriptorStaysOpenOnAnyPath) {
  const int before = CountOpenDescriptors();
  std::size_t connections = 0;
  for (int round = 0; round < 20; ++round) {
    for (const AnswerCase& c : AnswerCases()) {
      server().Script({c.answer});
      // Every AnswerCase is run 20 times, so a descriptor left open on any single path adds up to
      // 20 extra descriptors in the count.
      ASSERT_EQ(InsertDataDBcli("insert name=a"), c.code) << c.what;
      ++connections;
    }
  }
  // The count is taken only after the server has seen every connection close, so the server's own
  // descriptors for them are gone too.
  ASSERT_TRUE(server().WaitUntilClosed(connections));
  EXPECT_EQ(CountOpenDescriptors(), before);
}

// Write failures cannot be provoked reliably through a real server, so
// these run the exchange on a socket whose peer is already gone.
TEST(RequestExchangeWrite, PeerGoneGivesWriteFailureWithoutSignalAndClosesTheSocket) {
  const int before = CountOpenDescriptors();
  for (int round = 0; round < 100; ++round) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // Closing the peer makes every write on pair[0] fail; the test process survives only if the
    // exchange keeps the write from raising SIGPIPE.
    close(pair[1]);
    int fd = pair[0];
    EXPECT_EQ(SendRequestAndReadStatus(fd, CurrentCredentials(), "insert name=a"), kWriteFailed);
    // The exchange takes the descriptor by reference and must close it and set it to -1 on
    // failure.
    EXPECT_EQ(fd, -1);
  }
  {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    close(pair[1]);
    int fd = pair[0];
    EXPECT_EQ(SendPsswrd(fd), kWriteFailed);
  }
  // This count holds only if SendPsswrd also closes the socket it failed on, since the test never
  // closes it.
  EXPECT_EQ(CountOpenDescriptors(), before);
}

TEST(RequestExchangeWrite, SendPsswrdSendsTheLengthAndTheBytesWithoutTerminator) {
  SetCredentials("secret", 0);
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  int fd = pair[0];
  EXPECT_EQ(SendPsswrd(fd), kExchangeOk);
  // Closing the writing end lets ReadSome on pair[1] return 0, which ends the loop below.
  CloseConnection(fd);
  std::string received;
  char chunk[64];
  long got;
  while ((got = ReadSome(pair[1], chunk, sizeof chunk)) > 0) received.append(chunk, got);
  close(pair[1]);
  // The 4-byte length 6 and the six password bytes, with no terminating zero.
  EXPECT_EQ(received, std::string("\x06\0\0\0secret", 10));
}

// With every descriptor in use no socket can be made: -2, and nothing is
// left behind once descriptors are free again.
TEST(RequestExchangeNoServer, NoDescriptorLeftGivesNoSocket) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  const int before = CountOpenDescriptors();
  rlimit low = saved;
  // A low soft limit keeps the dup loop below short.
  low.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> filler;
  // dup fails once every slot below the limit is taken, so the socket call inside InsertDataDBcli
  // has none left.
  for (int fd; (fd = dup(STDERR_FILENO)) >= 0;) filler.push_back(fd);
  const int code = InsertDataDBcli("insert name=a");
  // The fillers are closed and the limit restored before the checks, so a failed expectation
  // cannot leave the process starved.
  for (int fd : filler) close(fd);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_EQ(code, kNoSocket);
  EXPECT_EQ(CountOpenDescriptors(), before);
}

TEST(RequestExchangeWrite, WriteAllSendsEveryByteOfALargeBuffer) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  // 4 MiB is far more than one write on a socket pair takes, so WriteAll has to loop over partial
  // writes.
  const std::string big(4 * 1024 * 1024, 'z');
  std::string received;
  // The reader drains the socket at the same time; without it the writer would block once the
  // socket buffer is full.
  std::thread reader([&] {
    char chunk[65536];
    long got;
    while ((got = ReadSome(pair[1], chunk, sizeof chunk)) > 0) received.append(chunk, got);
  });
  EXPECT_TRUE(WriteAll(pair[0], big.data(), big.size()));
  // Closing the writing end gives the reader its end of data.
  close(pair[0]);
  reader.join();
  close(pair[1]);
  EXPECT_EQ(received, big);
}

// With nobody listening every request is refused at connect, and repeating
// that many times leaves no descriptor behind.
TEST(RequestExchangeNoServer, EveryRequestGivesConnectFailureAndLeaksNothing) {
  // No fixture runs here, so nothing listens and every connect is refused.
  SetCredentials("", 0);
  const int before = CountOpenDescriptors();
  // 10000 failed connects make any descriptor left open per failure add up in the final count.
  for (int i = 0; i < 10000; ++i) {
    ASSERT_EQ(InsertDataDBcli("insert name=a"), kConnectFailed) << "request " << i;
  }
  EXPECT_EQ(RemoveDataDBcli("remove name=a"), kConnectFailed);
  EXPECT_EQ(CloseServer("closeserver"), kConnectFailed);
  char text[kInfoTextSize];
  EXPECT_EQ(GetDBInfocli(text, "DBinfo"), kConnectFailed);
  DataList records;
  SList view;
  EXPECT_EQ(SelectDBcli(records, view, "select"), kConnectFailed);
  EXPECT_EQ(CountOpenDescriptors(), before);
}

}  // namespace
