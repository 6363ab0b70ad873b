#include "dbclient.h"
#include "result_codes.h"

int GetDBInfocli(char*, const char*) { return kConnectFailed; }  // placeholder
