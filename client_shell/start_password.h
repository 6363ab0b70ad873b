// The password a session starts with, for scripts: the first line of a
// password file (--password-file) or the DBCLI_PASSWORD variable, read
// once before the first request, so no password has to stand in a script
// or on the command line. `login` replaces it as usual.
//
// A password file that its group or others may read, or that is no plain
// file, is refused, as database clients refuse such password files. The
// variable is removed from the environment once read, so no program the
// client starts (the pager) inherits it.
#ifndef RECDB_CLIENT_SHELL_START_PASSWORD_H_
#define RECDB_CLIENT_SHELL_START_PASSWORD_H_

#include <string>

#include "DBclient/session_credentials.h"

// Fills `password` from `passwordFile` (when not empty), else from
// DBCLI_PASSWORD (when set); leaves it alone when neither is given.
// False with `error` set when the file or the variable cannot be used.
bool LoadStartPassword(const std::string& passwordFile, char (&password)[kPasswordSize], std::string& error);

#endif  // RECDB_CLIENT_SHELL_START_PASSWORD_H_
