#include "DBclient/session_credentials.h"

#include <cstring>

int CurDBcli = 0;
char psswrdcli[kPasswordSize] = {};

Credentials CurrentCredentials() {
  return Credentials{CurDBcli, std::string_view(psswrdcli, strnlen(psswrdcli, kPasswordSize - 1))};
}
