// One request on a connection of its own to the database server on the
// loopback address, for the load programs of the server benchmark. The
// caller owns the descriptor ConnectToServer returns and closes it.
#ifndef RECDB_BENCH_LOOPBACK_REQUEST_H_
#define RECDB_BENCH_LOOPBACK_REQUEST_H_

#include <string>

// A connected socket with a receive time-out (10 s by default), or -1.
int ConnectToServer(int timeoutSeconds = 10);

// Sends one whole request frame and returns the answer's status byte, or -1
// when the connection, the send or the answer fails (no answer within
// `timeoutSeconds`).
int SendRequest(const std::string& frame, int timeoutSeconds = 10);

#endif  // RECDB_BENCH_LOOPBACK_REQUEST_H_
