#include "dbclient.h"
#include "result_codes.h"

// Placeholder bodies; the exchange arrives with the exchange work.
int CloseServer(const char*) { return kConnectFailed; }
int InsertDataDBcli(const char*) { return kConnectFailed; }
int RemoveDataDBcli(const char*) { return kConnectFailed; }
