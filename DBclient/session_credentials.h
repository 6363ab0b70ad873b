// The credentials every server request carries: the current database number
// and the password. The command loop sets them; each request reads them
// afresh.
//
// Only the request operations whose signatures are fixed (CloseServer,
// InsertDataDBcli, RemoveDataDBcli, SelectDBcli, GetDBInfocli, SendPsswrd)
// read the two globals, through CurrentCredentials(); everything below them
// is handed the credentials.
#ifndef RECDB_DBCLIENT_SESSION_CREDENTIALS_H_
#define RECDB_DBCLIENT_SESSION_CREDENTIALS_H_

#include <cstdint>
#include <string_view>

#include "protocol/wire_format.h"

constexpr int kPasswordSize = 512;  // 511 characters and the terminating zero
static_assert(kPasswordSize - 1 == kMaxPasswordLength, "the password buffer holds exactly what a frame may carry");

extern int CurDBcli;
extern char psswrdcli[kPasswordSize];

// What one request sends besides its text. `password` is the text without
// its terminator and points into the buffer it was taken from.
struct Credentials {
  std::int32_t database;
  std::string_view password;
};

// The session's credentials as they stand now.
Credentials CurrentCredentials();

#endif  // RECDB_DBCLIENT_SESSION_CREDENTIALS_H_
