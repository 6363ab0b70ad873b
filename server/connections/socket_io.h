// Reading and writing a client socket without ever waiting for ever.
//
// A read waits at most until a deadline that covers the whole request
// frame, so a client that trickles bytes cannot hold a worker longer than
// a silent one. A write gives up when the client takes nothing for a
// while; it never raises SIGPIPE, so a vanished client cannot end the
// server.
#ifndef RECDB_SERVER_SOCKET_IO_H_
#define RECDB_SERVER_SOCKET_IO_H_

#include <chrono>
#include <cstddef>

class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds span) : end_(std::chrono::steady_clock::now() + span) {}
  // Milliseconds left, 0 once it has passed.
  int RemainingMs() const;

 private:
  std::chrono::steady_clock::time_point end_;
};

// Bytes read (> 0), 0 at the end of the stream, -1 on an error or when the
// deadline passed first.
long ReadBefore(int fd, char* buffer, std::size_t capacity, const Deadline& deadline);

// Writes every byte; false when the connection failed or the client took
// nothing for `stallMs` milliseconds.
bool WriteAll(int fd, const char* data, std::size_t size, int stallMs);

// Ends the connection so that an answer already written still reaches a
// client that sent more than it should have: the server stops writing,
// reads and drops what is still coming for a short while, then closes.
void CloseGently(int fd, int lingerMs);

#endif  // RECDB_SERVER_SOCKET_IO_H_
