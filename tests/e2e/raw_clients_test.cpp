// A real server fed broken, hostile and silent clients through raw
// sockets: it answers or drops each, loses no record, and keeps serving;
// it also stops cleanly and guards everything with its password.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "protocol/request_frame.h"
#include "protocol/wire_format.h"
#include "tests/e2e/processes.h"
#include "tests/e2e/raw_client.h"

namespace {

// True once the server's end of the connection `fd` is closed, while this
// end has read nothing of what is queued for it: the server's socket for
// it leaves the established state (the kernel's table of TCP sockets).
bool ServerClosedItsEnd(int fd, int timeoutMs) {
  sockaddr_in own{};
  socklen_t length = sizeof own;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&own), &length) != 0) return false;
  // The kernel writes an address as its four bytes read as one number.
  char wanted[32];
  std::snprintf(wanted, sizeof wanted, ":%04X %08X:%04X 01 ", static_cast<unsigned>(kServerPort),
                static_cast<unsigned>(own.sin_addr.s_addr), static_cast<unsigned>(ntohs(own.sin_port)));
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    std::ifstream table("/proc/net/tcp");
    const std::string text((std::istreambuf_iterator<char>(table)), std::istreambuf_iterator<char>());
    if (text.find(wanted) == std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::string Int32Bytes(std::int32_t value) {
  std::string out;
  AppendInt32(out, value);
  return out;
}

class RawClientsTest : public ::testing::Test {
 protected:
  void StartServer(const std::vector<std::string>& args = {"--timeout", "2"}) {
    ASSERT_TRUE(server_.Start(folder_.File("db.sqlite"), args)) << "no server on port 5555 (or the port was taken)";
  }

  // The server still answers a well-formed request, and the store holds
  // exactly `names`.
  void ExpectServingWith(const std::vector<std::string>& names) {
    int status = 0;
    EXPECT_EQ(SelectNames("", 0, status), names);
    EXPECT_EQ(status, 0);
  }

  TempFolder folder_;
  ServerProcess server_;
};

TEST_F(RawClientsTest, AFrameCutAnywhereIsDroppedAndChangesNothing) {
  StartServer();
  ASSERT_EQ(Request("insert name=kept group=1"), 0);
  const std::string frame = EncodeRequestFrame("pw", 0, "insert name=cut group=2");
  for (std::size_t cut = 0; cut < frame.size(); ++cut) {
    const RawAnswer answer = Exchange(frame.substr(0, cut), 5000, true);
    ASSERT_TRUE(answer.connected);
    EXPECT_TRUE(answer.closedByServer) << "cut at " << cut;
    EXPECT_EQ(answer.bytes, "") << "cut at " << cut;
  }
  ExpectServingWith({"kept"});
}

TEST_F(RawClientsTest, AbsurdFramesAreRefusedOrDropped) {
  StartServer();
  ASSERT_EQ(Request("insert name=kept"), 0);
  const std::string insertText = "insert name=bad";
  const std::string cases[] = {
      Int32Bytes(-1) + Int32Bytes(0) + insertText + std::string(1, '\0'),
      Int32Bytes(2147483647) + Int32Bytes(0) + insertText + std::string(1, '\0'),
      Int32Bytes(512) + std::string(512, 'p') + Int32Bytes(0) + insertText + std::string(1, '\0'),
      Int32Bytes(0) + Int32Bytes(0) + insertText + std::string(300, ' ') + std::string(1, '\0'),
      Int32Bytes(0) + Int32Bytes(0) + std::string(5000, 'x'),
  };
  for (const std::string& bytes : cases) {
    for (bool halfClose : {false, true}) {
      const RawAnswer answer = Exchange(bytes, 5000, halfClose);
      ASSERT_TRUE(answer.connected);
      EXPECT_TRUE(answer.closedByServer);
      // Either no answer at all or a refusal; never an acceptance.
      if (!answer.bytes.empty()) {
        EXPECT_EQ(answer.bytes, std::string(1, static_cast<char>(kStatusRefused)));
      }
    }
  }
  ExpectServingWith({"kept"});
}

TEST_F(RawClientsTest, BytesAfterTheFrameAreNotASecondRequest) {
  StartServer();
  const std::string first = EncodeRequestFrame("", 0, "insert name=first");
  const std::string second = EncodeRequestFrame("", 0, "insert name=second");
  for (const std::string& after : {second, std::string("garbage\0\xff\xff\xff\xff", 12), std::string(100000, 'g')}) {
    const RawAnswer answer = Exchange(first + after, 5000, true);
    ASSERT_FALSE(answer.bytes.empty());
    EXPECT_EQ(answer.bytes[0], answer.bytes == std::string(1, '\0') ? '\0' : static_cast<char>(kStatusRefused));
  }
  ExpectServingWith({"first"});
  // The first of the three was the insert; the other two found it there.
  EXPECT_EQ(Request("remove name=first"), 0);
  ExpectServingWith({});
}

TEST_F(RawClientsTest, ASilentClientIsDroppedAndBlocksNobody) {
  StartServer({"--timeout", "1", "--workers", "2"});
  // Two silent clients wait for the rest of their frames; the next client
  // is served meanwhile, and the silent ones are closed once their time
  // is up.
  std::vector<int> silent;
  for (int i = 0; i < 2; ++i) {
    const int fd = ConnectToServer();
    ASSERT_GE(fd, 0);
    send(fd, "\0\0", 2, MSG_NOSIGNAL);  // half of a length, then nothing
    silent.push_back(fd);
  }
  EXPECT_EQ(Request("insert name=patient"), 0);
  for (int fd : silent) {
    char byte;
    EXPECT_EQ(recv(fd, &byte, 1, 0), 0) << "the server should have closed the silent connection";
    close(fd);
  }
  ExpectServingWith({"patient"});
}

TEST_F(RawClientsTest, AClientThatVanishesMidAnswerDoesNotHurtTheServer) {
  StartServer();
  for (int i = 0; i < 3000; ++i) {
    ASSERT_EQ(Request("insert name=r" + std::to_string(100000 + i) + " info=" + std::string(150, 'i')), 0);
  }
  for (int round = 0; round < 5; ++round) {
    const int fd = ConnectToServer(4096);
    ASSERT_GE(fd, 0);
    const std::string frame = EncodeRequestFrame("", 0, "select");
    ASSERT_EQ(send(fd, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
    char first[16];
    ASSERT_GT(recv(fd, first, sizeof first, 0), 0);
    // Close with a reset while the server is still writing.
    const linger abort{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    close(fd);
  }
  int status = 0;
  EXPECT_EQ(SelectNames("", 0, status).size(), 3000u);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Request("DBinfo"), 0);
}

TEST_F(RawClientsTest, AClientThatStopsReadingIsDroppedAfterItsTime) {
  StartServer({"--timeout", "1"});
  // More than the kernel's socket buffers take (at most 4 MB here), so the
  // server's writes really stall.
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  for (int w = 0; w < 4; ++w) {
    writers.emplace_back([w, &failures] {
      for (int i = 0; i < 6000; ++i) {
        if (Request("insert name=w" + std::to_string(w) + "r" + std::to_string(i) + " info=" + std::string(200, 'i')) !=
            0) {
          ++failures;
        }
      }
    });
  }
  for (auto& writer : writers) writer.join();
  ASSERT_EQ(failures.load(), 0);
  const int fd = ConnectToServer(4096);
  ASSERT_GE(fd, 0);
  const std::string frame = EncodeRequestFrame("", 0, "select");
  ASSERT_EQ(send(fd, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
  char status = 1;
  ASSERT_EQ(recv(fd, &status, 1, 0), 1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Request("insert name=next"), 0);  // the stalled answer holds up nobody

  // Reads nothing more: the server closes its end once the reader's time
  // is up, and not long before.
  EXPECT_TRUE(ServerClosedItsEnd(fd, 15000)) << "the stalled reader was never dropped";
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  // What was sent before the drop is still there to read; then the
  // connection ends, the answer without its end mark.
  const std::string rest = ReadRest(fd, 5000);
  close(fd);
  std::vector<WireRecord> records;
  EXPECT_FALSE(ParseRecordStream(rest, records));
  int selected = 0;
  EXPECT_EQ(SelectNames("name=next", 0, selected), std::vector<std::string>{"next"});
}

TEST_F(RawClientsTest, ClosesDownOnRequestOrSignalAndKeepsTheData) {
  StartServer();
  ASSERT_EQ(Request("insert name=a"), 0);
  ASSERT_EQ(Request("closeserver"), 0);
  int status = -1;
  ASSERT_TRUE(server_.WaitForExit(10000, status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << server_.Log();

  StartServer();
  ASSERT_EQ(Request("insert name=b"), 0);
  server_.Signal(SIGTERM);
  ASSERT_TRUE(server_.WaitForExit(10000, status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << server_.Log();

  StartServer();
  ExpectServingWith({"a", "b"});
}

TEST_F(RawClientsTest, APasswordFromTheEnvironmentOrTheCommandLineGuardsEverything) {
  for (const bool fromEnvironment : {true, false}) {
    ServerProcess server;
    TempFolder folder;
    const std::vector<std::string> args =
        fromEnvironment ? std::vector<std::string>{} : std::vector<std::string>{"--password", "open sesame"};
    ASSERT_TRUE(server.Start(folder.File("db.sqlite"), args, fromEnvironment ? "open sesame" : ""));
    ASSERT_EQ(Request("insert name=a", 0, "open sesame"), 0);
    for (const char* request : {"insert name=b", "remove name=a", "select", "DBinfo", "closeserver"}) {
      EXPECT_EQ(Request(request, 0, "open"), 'p') << request;
      EXPECT_EQ(Request(request, 0, ""), 'p') << request;
    }
    int status = 0;
    EXPECT_EQ(SelectNames("", 0, status, "open sesame"), std::vector<std::string>{"a"});
    EXPECT_EQ(Request("closeserver", 0, "open sesame"), 0);
    int exitStatus = 0;
    EXPECT_TRUE(server.WaitForExit(10000, exitStatus));
  }
}

TEST_F(RawClientsTest, ASecondServerOnTheSamePortGivesUpWithAMessage) {
  StartServer();
  TempFolder other;
  const std::string command = std::string(DBSERVER_PATH) + " --db " + other.File("x.sqlite") + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  const int status = pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0);
  EXPECT_NE(output.find("5555"), std::string::npos) << output;

  const std::string bad = std::string(DBSERVER_PATH) + " --workers 0 2>&1";
  pipe = popen(bad.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  output.clear();
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  EXPECT_EQ(WEXITSTATUS(pclose(pipe)), 2);
  EXPECT_NE(output.find("--workers"), std::string::npos) << output;
}

}  // namespace
