// Serving one accepted connection: one request frame, one answer.
//
// The frame must arrive whole before the read deadline; a connection that
// ends or goes silent mid-frame is dropped without an answer, and a
// malformed frame is refused. Neither touches the data.
#ifndef RECDB_SERVER_CONNECTION_HANDLER_H_
#define RECDB_SERVER_CONNECTION_HANDLER_H_

#include "password_check.h"
#include "server_defaults.h"
#include "store_session.h"
#include "request_handler.h"

struct ConnectionLimits {
  int readTimeoutMs = kDefaultTimeoutSeconds * 1000;  // the whole request frame must arrive within this
  int writeStallMs = kDefaultTimeoutSeconds * 1000;   // a client that takes no answer bytes this long is dropped
  int lingerMs = kDefaultLingerMs;                    // how long the close waits for the client's end
};

// Serves the connection and closes `fd`.
RequestOutcome ServeConnection(int fd, const ConnectionLimits& limits, const PasswordCheck& password,
                               StoreSession& store);

#endif  // RECDB_SERVER_CONNECTION_HANDLER_H_
