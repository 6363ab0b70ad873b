// The steps every server request shares: connect, send the request frame,
// read the status byte.
//
// On success the connection stays open in `fd` for the answer that follows
// the status, and the caller closes it. On every failure the connection is
// already closed and `fd` is -1.
#ifndef RECDB_DBCLIENT_REQUEST_EXCHANGE_H_
#define RECDB_DBCLIENT_REQUEST_EXCHANGE_H_

#include "DBclient/session_credentials.h"

// Connects and runs the exchange up to the status byte; 0 or a negative
// code of result_codes.h.
int OpenRequest(const Credentials& credentials, const char* request, int& fd);
// The same on a socket that is already connected (and owned from here on).
int SendRequestAndReadStatus(int& fd, const Credentials& credentials, const char* request);

#endif  // RECDB_DBCLIENT_REQUEST_EXCHANGE_H_
