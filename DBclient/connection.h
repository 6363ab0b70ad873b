// One TCP conversation with the database server per request.
//
// SetConnection opens a socket to 127.0.0.1:5555; every path that fails
// after the socket was made closes it again. Writes go on until every byte
// is sent and never raise the broken-pipe signal. Every wait on the socket
// (connect, send, receive) gives up after the session's time-out
// (exchange_settings.h) and notes that it did.
#ifndef RECDB_DBCLIENT_CONNECTION_H_
#define RECDB_DBCLIENT_CONNECTION_H_

#include <cstddef>

// 0 with a connected socket in `fd`; -1, -2 or -3 with no socket left open.
int SetConnection(int& fd);
// Closes `fd`; always 0.
int CloseConnection(int& fd);
// Sends the password length and bytes; 0, or -4 after closing the socket.
int SendPsswrd(int& fd);

// Writes all `size` bytes; false on an error (the peer gone included) and
// once the user interrupted the request (interrupt.h).
bool WriteAll(int fd, const void* data, std::size_t size);
// One read of at most `size` bytes, retried on EINTR unless the user
// interrupted the request: >0 bytes, 0 at the end of the connection, -1 on
// an error or an interrupt.
long ReadSome(int fd, void* data, std::size_t size);

#endif  // RECDB_DBCLIENT_CONNECTION_H_
