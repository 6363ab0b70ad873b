#include "session_credentials.h"

int CurDBcli = 0;
char psswrdcli[kPasswordSize] = {};
