// The current selection of the session: the records of the last accepted
// `select` (DL owns them) and the view over them that `reselect` narrows and
// the listings sort (MainSelectionList). Both live in one translation unit
// so that DL is built first and destroyed last: the view never outlives the
// records it points into. The database number and the password live beside
// the server exchange (session_credentials.h).
//
// The command loop binds the four once (BindSession) and hands the binding
// down; nothing below it names the globals.
#ifndef RECDB_CLIENT_SHELL_SESSION_STATE_H_
#define RECDB_CLIENT_SHELL_SESSION_STATE_H_

#include "DBclient/session_credentials.h"
#include "datalist/datalist.h"
#include "slist/slist.h"

extern DataList DL;
extern SList MainSelectionList;

struct Session {
  DataList& records;
  SList& view;
  int& database;
  char (&password)[kPasswordSize];
};

// The session state of this process.
Session BindSession();

#endif  // RECDB_CLIENT_SHELL_SESSION_STATE_H_
