// The listening socket of the server.
//
// Binds the IPv4 loopback address with SO_REUSEADDR, so a restarted
// server need not wait for the old connections' TIME_WAIT to pass.
#ifndef RECDB_SERVER_LISTENER_H_
#define RECDB_SERVER_LISTENER_H_

#include <string>

// The listening descriptor, or -1 with the reason in `error`.
int ListenOnLoopback(int port, std::string& error);
// "address:port" of the socket as bound, or "" when it cannot be told.
std::string BoundAddress(int fd);

#endif  // RECDB_SERVER_LISTENER_H_
