// DBinfo against the scripted server: the answer text, refused sizes,
// short answers, and descriptors left behind.
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "DBclient/dbclient.h"
#include "DBclient/result_codes.h"
#include "protocol/info_answer.h"
#include "tests/support/exchange_fixture.h"

namespace {

// The text is compared only when the code is kExchangeOk.
struct InfoCase {
  const char* what;
  ScriptedAnswer answer;
  int code;
  std::string text;  // expected on success
};

// The server closes the connection after sending this many payload bytes.
ScriptedAnswer Cut(ScriptedAnswer answer, long payloadBytes) {
  answer.closeAfterPayloadBytes = payloadBytes;
  return answer;
}

// Sizes from 0 to kInfoTextSize - 1 are accepted. A negative size or any larger size gives
// kInfoBadSize, and fewer bytes than announced give kInfoShort. With status 'p' the payload is
// never read.
std::vector<InfoCase> InfoCases() {
  const std::string longest(kInfoTextSize - 1, 'L');
  ScriptedAnswer noStatus;
  noStatus.closeBeforeStatus = true;
  return {
      {"size 0", Status(0, EncodeInfoAnswer("")), kExchangeOk, ""},
      {"five bytes", Status(0, std::string("\x05\0\0\0hello", 9)), kExchangeOk, "hello"},
      {"259 bytes", Status(0, EncodeInfoAnswer(longest)), kExchangeOk, longest},
      {"size -1", Status(0, Int32Bytes(-1)), kInfoBadSize, ""},
      {"size 260", Status(0, Int32Bytes(260) + std::string(260, 'x')), kInfoBadSize, ""},
      {"size 2^31-1", Status(0, Int32Bytes(INT_MAX) + "some"), kInfoBadSize, ""},
      {"100 announced, 50 sent", Status(0, Int32Bytes(100) + std::string(50, 'h')), kInfoShort, ""},
      {"closed inside the size", Cut(Status(0, EncodeInfoAnswer("abc")), 2), kInfoShort, ""},
      {"closed right after the status", Status(0), kInfoShort, ""},
      {"status p", Status('p', EncodeInfoAnswer("never read")), kPasswordRefused, ""},
      {"status 1", Status(1), kRefused, ""},
      {"no status", noStatus, kNoStatus, ""},
  };
}

using InfoRequestTest = ServerTest;

TEST_F(InfoRequestTest, AnswersGiveTheirTextOrCode) {
  // Every case runs once whole and once in one-byte pieces, so the reads must gather partial data.
  for (bool pieces : {false, true}) {
    for (InfoCase c : InfoCases()) {
      c.answer.inOneBytePieces = pieces;
      server().Script({c.answer});
      char text[kInfoTextSize];
      // Filling with '#' makes a missing terminator show as trailing '#' in the compared text.
      std::memset(text, '#', sizeof text);
      ASSERT_EQ(GetDBInfocli(text, "DBinfo"), c.code) << c.what << (pieces ? ", in pieces" : "");
      if (c.code == kExchangeOk) {
        EXPECT_EQ(std::string(text), c.text) << c.what;
      }
    }
  }
}

TEST_F(InfoRequestTest, SendsTheRequestLikeEveryOther) {
  SetCredentials("pw", 3);
  server().Script({Status(0, EncodeInfoAnswer("db 3"))});
  char text[kInfoTextSize];
  ASSERT_EQ(GetDBInfocli(text, "DBinfo "), kExchangeOk);
  EXPECT_STREQ(text, "db 3");
  const std::vector<ReceivedFrame> frames = server().Frames(1);
  ASSERT_EQ(frames.size(), 1u);
  // The frame holds a length-prefixed password and the database number, then the request as given,
  // trailing blank and zero byte included.
  EXPECT_EQ(frames[0].bytes, Int32Bytes(2) + "pw" + Int32Bytes(3) + std::string("DBinfo \0", 8));
}

// Ten rounds over every path. The connection count lets WaitUntilClosed wait until the server has
// seen each one closed, so the descriptor count can be compared with the one taken before.
TEST_F(InfoRequestTest, NoDescriptorStaysOpenOnAnyPath) {
  const int before = CountOpenDescriptors();
  std::size_t connections = 0;
  for (int round = 0; round < 10; ++round) {
    for (const InfoCase& c : InfoCases()) {
      server().Script({c.answer});
      char text[kInfoTextSize];
      ASSERT_EQ(GetDBInfocli(text, "DBinfo"), c.code) << c.what;
      ++connections;
    }
  }
  ASSERT_TRUE(server().WaitUntilClosed(connections));
  EXPECT_EQ(CountOpenDescriptors(), before);
}

}  // namespace
