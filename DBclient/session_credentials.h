// The credentials every server request carries: the current database number
// and the password. The command loop sets them; each request reads them
// afresh.
#ifndef RECDB_DBCLIENT_SESSION_CREDENTIALS_H_
#define RECDB_DBCLIENT_SESSION_CREDENTIALS_H_

constexpr int kPasswordSize = 512;  // 511 characters and the terminating zero

extern int CurDBcli;
extern char psswrdcli[kPasswordSize];

#endif  // RECDB_DBCLIENT_SESSION_CREDENTIALS_H_
