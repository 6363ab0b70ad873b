#include "dbclient.h"
#include "result_codes.h"

int SelectDBcli(DataList&, SList&, const char*) { return kConnectFailed; }  // placeholder
int readSelection(int, DataList&, SList&) { return kSelectionBroken; }       // placeholder
