// A scripted stand-in for the database server, for tests.
//
// It listens on 127.0.0.1:5555 in a thread of its own, records each request
// frame it receives, and answers each connection from a script. Every wait
// has a time-out, so a broken test ends by itself.
#ifndef RECDB_TESTS_SUPPORT_SCRIPTED_SERVER_H_
#define RECDB_TESTS_SUPPORT_SCRIPTED_SERVER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What the server received on one connection.
struct ReceivedFrame {
  std::string password;
  std::int32_t database = 0;
  std::string request;          // without the zero byte
  bool requestTerminated = false;  // the zero byte arrived
  std::string bytes;               // the frame as it arrived
};

// How the server answers one connection.
struct ScriptedAnswer {
  bool closeBeforeStatus = false;  // read the frame, then close: no status
  bool resetBeforeStatus = false;  // read the frame, then reset the connection
  unsigned char status = 0;
  std::string payload;             // bytes after the status
  bool inOneBytePieces = false;    // send status and payload a byte at a time
  long closeAfterPayloadBytes = -1;  // cut the payload after this many bytes
};

class ScriptedServer {
 public:
  ScriptedServer();  // starts listening; throws std::runtime_error if it cannot
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  // Answers for the next connections, in order; when the script runs out,
  // every further connection gets status 0 and nothing else.
  void Script(std::vector<ScriptedAnswer> answers);
  // Frames received so far (waits up to a few seconds for `count` of them).
  std::vector<ReceivedFrame> Frames(std::size_t count = 0) const;
  // Waits up to a few seconds until `count` connections have been answered
  // and closed on the server's side; false on the time-out.
  bool WaitUntilClosed(std::size_t count) const;

 private:
  struct Impl;
  Impl* impl_;
};

#endif  // RECDB_TESTS_SUPPORT_SCRIPTED_SERVER_H_
